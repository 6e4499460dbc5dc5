/*
 * Reads a text file line by line and turns each head line, together with the line after it, into
 * one image record.
 */
#include "real_block_images.h"

#include <fstream>
#include <regex>
#include <stdexcept>

#include "hex.h"

namespace vondrik::test {

std::vector<RealBlockImage> ReadRealBlockImages(const std::string& path) {
    std::ifstream file(path);
    if (!file.good()) throw std::runtime_error("cannot read " + path);
    std::vector<RealBlockImage> images;
    const std::regex head(R"(^# (.+) (_[0-9A-F]{7}[AP]) (.+)$)");
    const std::regex field(R"(([a-z0-9()]+)=([0-9a-f]+))");
    std::string line;
    while (std::getline(file, line)) {
        std::smatch match;
        // "# SOURCE _0B00000A len=10" gives the source "SOURCE", the block "_0B00000A" and the
        // rest "len=10", from which the fields are read. If a key occurs twice, its last value
        // stays.
        if (line.rfind("##", 0) == 0 || !std::regex_match(line, match, head)) continue;
        RealBlockImage image;
        image.source = match[1];
        image.block = match[2];
        const std::string rest = match[3];
        for (auto it = std::sregex_iterator(rest.begin(), rest.end(), field); it != std::sregex_iterator(); ++it)
            image.fields[(*it)[1]] = (*it)[2];
        std::string hex;
        if (!std::getline(file, hex)) throw std::runtime_error(path + ": " + image.block + " has no image line");
        // FromHex throws std::invalid_argument on a malformed image line, which ends the whole
        // read.
        image.image = FromHex(hex);
        images.push_back(image);
    }
    return images;
}

}  // namespace vondrik::test
