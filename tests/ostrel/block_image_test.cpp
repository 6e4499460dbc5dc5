// The block image's layout (Cli_GetBlockImageLayout) against the 11 real
// images of the public captures: each decodes to the lengths its capture
// gives, its whole image and its body (header and trailer left out) hash to
// the SHA-256 values given there, and the two SDB 0 images that differ only
// in their code timestamp have the same body. Then damaged copies.
#include <openssl/sha.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hex.h"
#include "ostrel.h"
#include "real_block_images.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<vondrik::test::RealBlockImage> LoadRealImages() {
    return vondrik::test::ReadRealBlockImages(std::string(OSTREL_TEST_DATA_DIR) + "/real_block_images.txt");
}

std::string Sha256Hex(const std::uint8_t* data, std::size_t size) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(data, size, digest);
    std::string hex;
    char two[3];
    for (unsigned char byte : digest) {
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

TEST(BlockImageLayout, RealImagesDecodeToTheirLengthsAndHashes) {
    const std::vector<vondrik::test::RealBlockImage> images = LoadRealImages();
    ASSERT_EQ(images.size(), 11u);
    std::map<std::string, std::vector<std::string>> body_hashes;  // block -> body hash of each image
    for (const vondrik::test::RealBlockImage& real : images) {
        SCOPED_TRACE(real.source + " " + real.block);
        BlockImageLayout layout;
        ASSERT_EQ(Cli_GetBlockImageLayout(real.image.data(), static_cast<std::int32_t>(real.image.size()), &layout),
                  OSTREL_OK);
        EXPECT_EQ(layout.total, std::stoi(real.fields.at("len")));
        EXPECT_EQ(layout.code_length, std::stoi(real.fields.at("mc7")));
        EXPECT_EQ(layout.sbb_length, std::stoi(real.fields.at("ssb")));
        EXPECT_EQ(layout.add_length, std::stoi(real.fields.at("add")));
        EXPECT_EQ(layout.body_offset, 36);
        EXPECT_EQ(layout.body_length, layout.total - 72);
        EXPECT_EQ(layout.trailer_offset, layout.total - 36);
        EXPECT_EQ(layout.body_withheld, 0);
        const std::string image_hash = Sha256Hex(real.image.data(), real.image.size());
        const std::string body_hash =
            Sha256Hex(real.image.data() + layout.body_offset, static_cast<std::size_t>(layout.body_length));
        EXPECT_EQ(image_hash.substr(0, 16), real.fields.at("sha256(image)"));
        EXPECT_EQ(body_hash.substr(0, 16), real.fields.at("sha256(body)"));
        body_hashes[real.block.substr(1, 7)].push_back(body_hash);
    }
    // SDB 0 uploaded from the CPU (code stamped 2015-12-16) and downloaded to
    // it again (stamped 2016-02-08): other whole images, one body.
    const std::vector<std::string>& sdb0 = body_hashes.at("0B00000");
    ASSERT_EQ(sdb0.size(), 2u);
    EXPECT_EQ(sdb0[0], sdb0[1]);
    EXPECT_EQ(sdb0[0].substr(0, 16), "b427c0297c56e611");
}

// The image of header and trailer alone, whose header still counts a body.
TEST(BlockImageLayout, HeaderAndTrailerAloneIsABodyWithheld) {
    Bytes ob1 = LoadRealImages().at(2).image;  // OB 1, 332 bytes
    ASSERT_EQ(ob1.size(), 332u);
    Bytes header_only(ob1.begin(), ob1.begin() + 36);
    header_only.insert(header_only.end(), ob1.end() - 36, ob1.end());
    header_only[8] = header_only[9] = header_only[10] = 0;
    header_only[11] = 72;
    BlockImageLayout layout;
    ASSERT_EQ(Cli_GetBlockImageLayout(header_only.data(), 72, &layout), OSTREL_OK);
    EXPECT_EQ(layout.total, 72);
    EXPECT_EQ(layout.body_length, 0);
    EXPECT_EQ(layout.code_length, 0);
    EXPECT_EQ(layout.trailer_offset, 36);
    EXPECT_EQ(layout.body_withheld, 1);
}

TEST(BlockImageLayout, WhatIsNoImageIsRefusedWithAZeroedLayout) {
    const Bytes ob1 = LoadRealImages().at(2).image;
    struct Case {
        const char* what;
        std::size_t offset;  // the byte changed, or the size when `cut`
        std::uint8_t value;
        bool cut;
    };
    const Case cases[] = {
        {"no signature", 0, 0x71, false},
        {"length field one more", 11, 0x4D, false},
        {"code length one more", 35, 0xD5, false},
        {"SBB length one less", 29, 0x1B, false},
        {"ADD length above the body", 30, 0x01, false},
        {"one byte cut off", 331, 0, true},
        {"shorter than header and trailer", 71, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = ob1;
        if (c.cut) {
            image.resize(c.offset);
        } else {
            image[c.offset] = c.value;
        }
        BlockImageLayout layout;
        std::memset(&layout, 0x55, sizeof layout);
        EXPECT_EQ(Cli_GetBlockImageLayout(image.data(), static_cast<std::int32_t>(image.size()), &layout),
                  OSTREL_ERR_S7_BAD_IMAGE);
        const BlockImageLayout zero{};
        EXPECT_EQ(std::memcmp(&layout, &zero, sizeof layout), 0);
    }
    BlockImageLayout layout;
    EXPECT_EQ(Cli_GetBlockImageLayout(ob1.data(), -1, &layout), OSTREL_ERR_S7_BAD_IMAGE);
    EXPECT_EQ(Cli_GetBlockImageLayout(nullptr, 332, &layout), OSTREL_ERR_NULL_POINTER);
    EXPECT_EQ(Cli_GetBlockImageLayout(ob1.data(), 332, nullptr), OSTREL_ERR_NULL_POINTER);
}

}  // namespace
