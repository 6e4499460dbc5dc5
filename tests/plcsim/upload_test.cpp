// The three upload jobs against the simulator: the real S7-300 upload of
// capture U (SDB 0, frames 17-22) and its refusal of OB 0 (frames 43/44)
// answered byte for byte, parts of the PDU less 18 bytes with "more", one
// upload open at a time (0x8304 for a second), refusals per block, by
// protection level and by model, and the configuration of bodies.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "plcsim/uploads.h"
#include "raw_client.h"

namespace plcsim_test {
namespace {

// SDB 0 of the CPU 315-2 PN/DP of capture U, every field as its image has it.
constexpr char kCaptureUSdb0[] =
    "block SDB 0 byte8=0x03 flags=0x02 lang=7 load=216 security=0x80000000 code-date=2015-12-16 01:02:24.000 \\\n"
    "  intf-date=1996-09-26 23:00:00.000 mc7=144 author=\"STEP 7 #\" family=\"        \" header=\"        \" \\\n"
    "  checksum=0xD1CC reserved1=0x31524814 \\\n"
    "  body=BODY\n";

// Swaps the placeholder in the block line for the body bytes in hex. The body has to stay as long
// as mc7 says: its 144 bytes and the 72 other bytes of the image make up the configured load of
// 216, the length the captured answer gives as "0000216".
std::string CaptureUConfig() {
    std::string config = kCaptureUSdb0;
    // The search is case-sensitive, so it passes over "body=" and stops at the placeholder, whose
    // length is the 4.
    config.replace(config.find("BODY"), 4,
                   "1c031001010100001f0202040001210500140000019f003c01900027741553373330302f45543230304d2073746174696f6"
                   "e5f310000504c435f3100000000000000000000000000000000000000000000000000000000000000000000000000000000"
                   "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000");
    return config;
}

// The captured upload and end jobs name ID 7, the one the first start upload on a new server gets,
// so the exchanges need a server of their own and must run in the order listed.
TEST(Uploads, RealUploadAndRefusalAnsweredByteForByte) {
    auto server = StartServer(CaptureUConfig());
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    // With PDU 480 one part could hold 462 image bytes, so all 216 come in a single answer with
    // the parameter 1e00. Its data length 0x00DC is 220: the 216 bytes (0x00D8) and the 4 bytes in
    // front of them.
    ExpectRealAnswers(
        client,
        {
            {"0300002302f080320100000800001200001d00000000000000095f3042303030303041",
             "0300002302f0803203000008000010000000001d000100000000070730303030323136"},  // start upload _0B00000A:
                                                                                         // upload ID 7, "0000216"
            {"0300001902f080320100000900000800001e00000000000007",
             "030000f102f080320300000900000200dc00001e0000d800fb70700302070b0000000000d880000000003921002d9804ef6d8012"
             "2c00000000000000901c031001010100001f0202040001210500140000019f003c01900027741553373330302f45543230304d20"
             "73746174696f6e5f310000504c435f31000000000000000000000000000000000000000000000000000000000000000000000000"
             "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000535445"
             "5020372023202020202020202020202020202020200000d1cc3152481400000000"},  // upload: the whole image, last
                                                                                     // part
            {"0300001902f080320100000a00000800001f00000000000007",
             "0300001402f080320300000a000001000000001f"},  // end upload
            {"0300002302f080320100001500001200001d00000000000000095f3038303030303041",
             "0300001302f08032020000150000000000d20c"},  // start upload _0800000A: an Ack with 0xD20C
        });
    // Two start jobs were sent, but the refused OB counts as neither started nor ended.
    const plcsim::Counters counters = server->GetCounters();
    EXPECT_EQ(counters.uploads_started, 1);
    EXPECT_EQ(counters.uploads_ended, 1);
}

// Hand-written jobs: start upload of a block name, upload and end upload of an ID.
Bytes StartUpload(const std::string& name, uint16_t reference) {
    // The name goes out as its character codes, "_" as 5f. It is made of an underscore, two
    // characters for the block type (08 OB, 0A DB, 0B SDB, 0C FC), five for the number and one for
    // the file system: "_0A00001A" is DB 1.
    std::string hex;
    for (char c : name) hex += ToHex(Bytes{static_cast<uint8_t>(c)});
    // The parameter length follows the name: 8 fixed bytes, the length byte and the name itself,
    // so nine characters give 18, sent as 0012 like in the captured request. A ten-character name
    // gives 19 and still a well-formed frame, so its refusal is about the name and not the
    // framing.
    char head[64];
    std::snprintf(head, sizeof head, "32010000%04x%04zx00001d00000000000000%02zx", reference, 9 + name.size(),
                  name.size());
    return DataFrame(head + hex);
}
// Upload and end upload share one layout of 8 parameter bytes: the function, three zero bytes and
// the ID in four bytes, high byte first. ID 7 ends the PDU with 00000007.
Bytes UploadJob(uint8_t function, uint32_t id, uint16_t reference) {
    char hex[64];
    std::snprintf(hex, sizeof hex, "32010000%04x00080000%02x000000%08x", reference, function, id);
    return DataFrame(hex);
}

// The S7 header's ROSCTR and error, the first parameter bytes.
struct JobAnswer {
    // 3 is an answer with data, 2 a bare Ack that carries an error. The 0 stays when no usable
    // frame came, and no check below accepts it.
    uint8_t rosctr = 0;
    uint16_t error = 0;
    Bytes parameter;
    Bytes data;
};
// Sends one job and splits its answer into fields. A missing or short answer is recorded as a
// failure and returned with default fields; EXPECT is used because gtest's ASSERT macros cannot
// return from a function with a result.
JobAnswer AskJob(RawClient& client, const Bytes& request) {
    client.Send(request);
    std::optional<Bytes> frame = client.ReadFrame();
    JobAnswer answer;
    EXPECT_TRUE(frame);
    if (!frame) return answer;
    const Bytes s7 = S7Of(*frame);
    EXPECT_GE(s7.size(), 12u);
    // The answer's header is 12 bytes, two more than a job's, as the error follows the two length
    // fields. The fixed offsets below rely on this check.
    if (s7.size() < 12) return answer;
    answer.rosctr = s7[1];
    const size_t plen = static_cast<size_t>(s7[6] << 8 | s7[7]);
    const size_t dlen = static_cast<size_t>(s7[8] << 8 | s7[9]);
    answer.error = static_cast<uint16_t>(s7[10] << 8 | s7[11]);
    // Parameter and data must fill the PDU exactly. A refusal has neither, so it is 12 bytes long.
    EXPECT_EQ(s7.size(), 12 + plen + dlen);
    answer.parameter.assign(s7.begin() + 12, s7.begin() + static_cast<long>(12 + plen));
    answer.data.assign(s7.begin() + static_cast<long>(12 + plen), s7.end());
    return answer;
}

// The function byte opens a job's parameter and comes back as the first byte of a positive
// answer's.
constexpr uint8_t kUpload = 0x1E;
constexpr uint8_t kEnd = 0x1F;

// The image is 500 bytes: 400 of mc7, 28 of sbb and the 72 around the body. PDU 240 splits it into
// 222, 222 and 56 bytes, PDU 480 into 462 and 38.
TEST(Uploads, PartsOfThePduLess18WithMore) {
    for (int pdu : {240, 480}) {
        SCOPED_TRACE("PDU " + std::to_string(pdu));
        auto server = StartServer("pdu " + std::to_string(pdu) + "\nblock DB 1 mc7=400 sbb=28 load=500\n");
        RawClient client(server->Port());
        ASSERT_TRUE(client.ConnectAndSetup());
        const JobAnswer started = AskJob(client, StartUpload("_0A00001A", 0x10));
        EXPECT_EQ(started.rosctr, 3);
        EXPECT_EQ(ToHex(started.parameter), "1d000100000000070730303030353030");  // ID 7, "0000500"
        // The 18 bytes are the 12-byte header, the 2 parameter bytes and the 4 bytes in front of
        // the image data.
        const size_t part = static_cast<size_t>(pdu) - 18;
        Bytes image;
        // The loop has no condition of its own: it ends at the first answer without "more", or at
        // a failed ASSERT.
        for (uint16_t reference = 0x11;; ++reference) {
            const JobAnswer answer = AskJob(client, UploadJob(kUpload, 7, reference));
            ASSERT_EQ(answer.parameter.size(), 2u);
            ASSERT_GE(answer.data.size(), 4u);
            const size_t length = static_cast<size_t>(answer.data[0] << 8 | answer.data[1]);
            EXPECT_EQ(length, answer.data.size() - 4);
            EXPECT_EQ(answer.data[2], 0x00);
            EXPECT_EQ(answer.data[3], 0xFB);
            image.insert(image.end(), answer.data.begin() + 4, answer.data.end());
            const bool more = answer.parameter[1] == 0x01;
            // The image already contains this part, so the bytes before it are image.size() -
            // length. For PDU 240 the last part is expected to be 500 - (500 - 56) = 56 long.
            EXPECT_EQ(length, more ? part : 500 - (image.size() - length));
            if (!more) {
                EXPECT_EQ(answer.parameter[1], 0x00);
                break;
            }
            // A "more" after the whole image has arrived fails here, which keeps a server that
            // never sends a last part from looping the test forever.
            ASSERT_LT(image.size(), 500u);
        }
        EXPECT_EQ(image.size(), 500u);
        EXPECT_EQ(ToHex(AskJob(client, UploadJob(kEnd, 7, 0x20)).parameter), "1f");
        // The header the block information gives, its length the image's.
        EXPECT_EQ(ToHex(Bytes(image.begin(), image.begin() + 12)), "70700101050a0001000001f4");
    }
}

// All jobs go over one connection, and the FC 1 upload must still be open when FC 2 is asked for.
// Both blocks exist, so the refusal can only come from the open upload.
TEST(Uploads, OneUploadOpenAtATime) {
    auto server = StartServer("block FC 1 mc7=20\nblock FC 2 mc7=20\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    EXPECT_EQ(AskJob(client, StartUpload("_0C00001A", 1)).rosctr, 3);
    const JobAnswer second = AskJob(client, StartUpload("_0C00002A", 2));
    EXPECT_EQ(second.rosctr, 2);
    EXPECT_EQ(second.error, 0x8304);
    EXPECT_TRUE(second.parameter.empty());
    // The first one goes on, and once ended the next may start.
    EXPECT_EQ(AskJob(client, UploadJob(kUpload, 7, 3)).parameter.size(), 2u);
    EXPECT_EQ(ToHex(AskJob(client, UploadJob(kEnd, 7, 4)).parameter), "1f");
    EXPECT_EQ(AskJob(client, StartUpload("_0C00002A", 5)).rosctr, 3);
    // The third start succeeded and was left open, hence two started and one ended. The busy
    // refusal has a counter of its own and does not add to the started ones.
    const plcsim::Counters counters = server->GetCounters();
    EXPECT_EQ(counters.uploads_started, 2);
    EXPECT_EQ(counters.uploads_ended, 1);
    EXPECT_EQ(counters.uploads_refused_busy, 1);
}

// Each table row gets a new server and sends a single job, so no upload left open by one row can
// change the error of the next.
TEST(Uploads, JobsOutOfSequenceAndRefusals) {
    struct Case {
        const char* what;
        std::string config;
        Bytes request;
        uint16_t error;
    };
    // The error tells the reasons apart: a missing OB gives 0xD20C where a missing DB gives
    // 0xD209, and a malformed name gives 0xD201 before any block could be found.
    const std::vector<Case> cases = {
        {"upload without one open", "block FC 1\n", UploadJob(kUpload, 7, 1), 0x8401},
        {"end upload without one open", "block FC 1\n", UploadJob(kEnd, 7, 1), 0x8401},
        {"an OB it does not have", "block FC 1\n", StartUpload("_0800003A", 1), 0xD20C},
        {"a DB it does not have", "block FC 1\n", StartUpload("_0A00003A", 1), 0xD209},
        {"the passive file system", "block FC 1\n", StartUpload("_0C00001P", 1), 0xD209},
        {"a name that is none", "block FC 1\n", StartUpload("_0C0000XA", 1), 0xD201},
        {"a name of another length", "block FC 1\n", StartUpload("_0C000001A", 1), 0xD201},
        {"refused per block", "block FC 1 upload-error=0xD2A4\n", StartUpload("_0C00001A", 1), 0xD2A4},
        {"protection level 3", "block FC 1\nprotection key=3 valid=3\n", StartUpload("_0C00001A", 1), 0xD241},
        {"protection level 3, own code", "block FC 1\nprotection valid=3\nupload-protection-error 0xD0A1\n",
         StartUpload("_0C00001A", 1), 0xD0A1},
        {"an S7-1500", "model s7-1500\nblock FC 1\n", StartUpload("_0C00001A", 1), 0x8104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = StartServer(c.config);
        RawClient client(server->Port());
        // Setup must succeed even with protection and on the S7-1500 model: the refusal belongs to
        // the job, not to the connection.
        ASSERT_TRUE(client.ConnectAndSetup());
        const JobAnswer answer = AskJob(client, c.request);
        EXPECT_EQ(answer.rosctr, 2);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_EQ(server->GetCounters().uploads_started, 0);
    }
    // An upload with another ID than the one given.
    auto server = StartServer("block FC 1\n");
    // This case stays out of the table because it needs a started upload first. The open one has
    // ID 7, so the jobs for ID 8 get the same 0x8401 as with none open.
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    EXPECT_EQ(AskJob(client, StartUpload("_0C00001A", 1)).rosctr, 3);
    EXPECT_EQ(AskJob(client, UploadJob(kUpload, 8, 2)).error, 0x8401);
    EXPECT_EQ(AskJob(client, UploadJob(kEnd, 8, 3)).error, 0x8401);
}

// Works on the parsed configuration without a server. The blocks are indexed in the order of the
// text: 0 to 3 are FC 1 to FC 4, 4 is DB 5.
TEST(Uploads, ImagesOfTheConfiguredBodies) {
    std::istringstream in(
        "block FC 1 mc7=4 sbb=2 add=2 body=0102030405060708\n"
        "block FC 2 mc7=10\nblock FC 3 mc7=10 body-seed=9\nblock FC 4 mc7=10 image=header-only\n"
        "block DB 5 mc7=6 sbb=2 data=moving\n");
    std::string error;
    const std::optional<plcsim::Config> config = plcsim::ParseConfig(in, error);
    ASSERT_TRUE(config) << error;
    const auto& blocks = config->blocks;
    const Bytes fc1 = plcsim::EncodeBlockImage(blocks[0], 0);
    // 72 bytes around the body and 4 + 2 + 2 of body make 80, or 0x50 in the length field. The
    // body starts at offset 36, after the header.
    ASSERT_EQ(fc1.size(), 80u);
    EXPECT_EQ(ToHex(Bytes(fc1.begin() + 8, fc1.begin() + 12)), "00000050");  // the length field: the image's
    EXPECT_EQ(ToHex(Bytes(fc1.begin() + 36, fc1.begin() + 44)), "0102030405060708");
    // Another seed, another body of the same length; the header alone.
    const Bytes fc2 = plcsim::BlockBody(blocks[1], 0);
    const Bytes fc3 = plcsim::BlockBody(blocks[2], 0);
    EXPECT_EQ(fc2.size(), 10u);
    EXPECT_EQ(fc3.size(), 10u);
    EXPECT_NE(fc2, fc3);
    EXPECT_EQ(plcsim::EncodeBlockImage(blocks[3], 0).size(), 72u);
    // Moving data: the first six bytes differ from one upload to the next, the SBB part not.
    const Bytes first = plcsim::BlockBody(blocks[4], 0);
    const Bytes second = plcsim::BlockBody(blocks[4], 1);
    // DB 5 has mc7=6 and sbb=2, so the split at 6 is the border between moving and fixed bytes.
    // The second argument, 0 and then 1, is what makes the two bodies differ.
    EXPECT_NE(Bytes(first.begin(), first.begin() + 6), Bytes(second.begin(), second.begin() + 6));
    EXPECT_EQ(Bytes(first.begin() + 6, first.end()), Bytes(second.begin() + 6, second.end()));
}

// Each text must be rejected as a whole, with a message that says which line is wrong.
TEST(Uploads, ConfigurationErrors) {
    const char* bad[] = {
        "block FC 1 mc7=4 body=010203\n",            // a body other than mc7 + sbb + add
        "blocks FC 1-3 mc7=2 body=0102\n",           // a body on a range
        "block FC 1 mc7=2 body=0102 body-seed=3\n",  // both
        "block FC 1 data=moving\n",                  // moving data on an FC
        "block FC 1 image=half\n",
        "block DB 1 data=sometimes\n",
        "upload-protection-error 0\n",
        "upload-protection-error 0xD241\nupload-protection-error 0xD0A1\n",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        std::istringstream in(text);
        std::string error;
        EXPECT_FALSE(plcsim::ParseConfig(in, error));
        // rfind from position 0 can match only at the start, so this tests for the prefix "line ".
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
}

}  // namespace
}  // namespace plcsim_test
