// The real block images of the public S7-300 captures
// (tests/ostrel/data/real_block_images.txt): per image a line
// "# SOURCE _0B00000A len=… mc7=… …" with its fields, then the image in hex.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vondrik::test {

struct RealBlockImage {
    std::string source;
    std::string block;                          // "_0B00000A"
    std::map<std::string, std::string> fields;  // len, mc7, ssb, add, sha256(image), sha256(body)
    std::vector<std::uint8_t> image;
};

// Every image of the file in its order. A file that cannot be read, or a
// head line without its image, throws std::runtime_error: the test fails
// instead of checking nothing.
std::vector<RealBlockImage> ReadRealBlockImages(const std::string& path);

}  // namespace vondrik::test
