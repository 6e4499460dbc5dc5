// The content watch's parts: the hash library loaded at run time against a
// known answer, what of a real block image is hashed (the 11 real images of
// the public captures: each body's hash as the capture file gives it; a
// DB's without its data, so that moving data keeps it; the two SDB 0 images
// that differ only in their code timestamp give one hash), the order and
// the round-trip budget of the reads, and the content state file.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "checks/content_hash.h"
#include "checks/content_state.h"
#include "checks/content_watch.h"
#include "checks/program_content.h"
#include "common/sha256.h"
#include "hex.h"
#include "plc/block_listing.h"
#include "real_block_images.h"

namespace vondrik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A fresh hasher each call, so no state passes from one text to the next. "none" has not the 64
// digits of a hash, so a digest that could not be made shows as a mismatch against a known answer.
std::string HexOf(std::string_view text) {
    Sha256Hasher hasher;
    const std::optional<Sha256Digest> digest =
        hasher.Digest({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return digest ? Sha256Hex(*digest) : "none";
}

TEST(Sha256, KnownAnswersFromTheLibraryLoadedAtRunTime) {
    Sha256Hasher hasher;
    std::string problem;
    // Stop here if the library does not load: each comparison below would otherwise fail with
    // "none" and hide the one reason, which is in problem.
    ASSERT_TRUE(hasher.Available(problem)) << problem;
    EXPECT_EQ(HexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(HexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Longer than one 64-byte block of the hash: 1000 = 15 * 64 + 40, so this answer also needs
    // the state carried from block to block.
    EXPECT_EQ(HexOf(std::string(1000, 'a')), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
    const std::optional<Sha256Digest> back = Sha256OfHex(HexOf("abc"));
    ASSERT_TRUE(back);
    EXPECT_EQ(Sha256Hex(*back), HexOf("abc"));
    // One digit short, one too many, and the right length of 64 with a letter that is no hex
    // digit: length and characters must both be checked.
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"}) {
        EXPECT_FALSE(Sha256OfHex(bad)) << bad;
    }
}

TEST(Sha256, AMissingLibraryIsAReasonNotAFailureAtStart) {
    // The constructor takes the bad name without failing; the load error comes out only when the
    // hasher is asked, and then as a text that names the library.
    Sha256Hasher hasher("vondrik-no-such-hash-library.so.9");
    std::string problem;
    EXPECT_FALSE(hasher.Available(problem));
    EXPECT_NE(problem.find("vondrik-no-such-hash-library.so.9"), std::string::npos) << problem;
    EXPECT_NE(problem.find("could not be loaded"), std::string::npos) << problem;
    const std::uint8_t byte = 0;
    // No value, not an all-zero digest, which a caller could take for a real hash and compare.
    EXPECT_FALSE(hasher.Digest({&byte, 1}));
    // What a program watch run makes of it: an error of its own (UNKNOWN),
    // no content channel.
    ContentStep step;
    // emplace() makes an outcome with its defaults, so the hash problem is the only thing set and
    // must by itself lead to exactly one error.
    step.outcome.emplace().hashProblem = problem;
    CheckResult result;
    AddContentResult(step, "; ", result);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].kind, CheckErrorKind::Local);
    EXPECT_EQ(result.errors[0].text, "Program: the content cannot be hashed: " + problem);
    EXPECT_TRUE(result.channels.empty());
}

// Every content finding with its data, the line the message's part: the
// block and both hashes whole for a changed body, the blocks, the reason,
// the count for the others.
TEST(ContentFindingsTest, EachFindingCarriesItsFields) {
    // The index is looked up by name, so the test holds if the table's order changes. The name
    // must stay in the table, since finding it is what ends the loop.
    std::size_t fc = 0;
    while (kListedTypeNames[fc] != "FC") ++fc;
    ContentOutcome outcome;
    Sha256Digest accepted{};
    Sha256Digest found{};
    // Bytes whose hex is easy to tell apart: 0x11 gives 64 times "1", 0xAB gives "abab...". The
    // message shows the first four digits of each, the finding's fields all 64.
    accepted.fill(0x11);
    found.fill(0xAB);
    outcome.changed.push_back({{static_cast<std::uint8_t>(fc), 12}, accepted, found, true});
    outcome.unreadable = {{static_cast<std::uint8_t>(fc), 3}, {static_cast<std::uint8_t>(fc), 4}};
    outcome.refused.push_back({{static_cast<std::uint8_t>(fc), 5}, "error 0xD20E"});
    outcome.stopped = "no further upload";
    outcome.protectionLevel3 = true;
    outcome.notVerified = 2;
    std::string abab;
    for (int i = 0; i < 32; ++i) abab += "ab";
    const std::vector<Finding> findings = ContentFindings(outcome);
    const FindingBlock fc12{"FC 12", "FC", 12, false};
    const FindingBlock fc5{"FC 5", "FC", 5, false};
    // Compared as a whole vector, so the order counts too: changed, unreadable, protection level,
    // refused, stopped, not verified. The two unreadable blocks share one finding, while the
    // refused block gets its own with its reason.
    const std::vector<Finding> expected = {
        ContentChangedFinding("content changed: FC 12 (body hash 1111\xE2\x80\xA6 -> abab\xE2\x80\xA6, header changed)",
                              fc12, std::string(64, '1'), abab, true),
        ContentNotReadableFinding("content not readable: FC 3, FC 4", {"FC 3", "FC 4"}),
        ContentNotComparedFinding("content not compared: protection level 3 (the controller hands out no block "
                                  "images without its password)",
                                  nullptr, "protection level 3"),
        ContentNotComparedFinding("content not compared: FC 5 (upload refused, error 0xD20E)", &fc5,
                                  "upload refused, error 0xD20E"),
        ContentReadingStoppedFinding("content reading stopped: no further upload", "no further upload"),
        ContentNotVerifiedFinding(
            "content not verified: 2 blocks without an accepted hash (run --program --content --accept)", 2),
    };
    EXPECT_EQ(findings, expected);
    EXPECT_EQ(std::get<std::string>(FieldOf(findings[0], "body_hash_to")), abab);
    // Protection level 3 concerns the controller and not one block, so the block field is there
    // but holds no value.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(FieldOf(findings[2], "block")));
}

// The parts as the library gives them for an image whose header says so.
BlockImageParts PartsOf(const test::RealBlockImage& real) {
    // 36 bytes lie before the body and 36 after it, hence the 72: a total of 200 gives a body of
    // 128 bytes from offset 36. A missing or non-numeric field throws, so a bad capture entry
    // cannot pass as length 0.
    BlockImageParts parts;
    parts.total = std::stoi(real.fields.at("len"));
    parts.bodyOffset = 36;
    parts.bodyLength = parts.total - 72;
    parts.codeLength = std::stoi(real.fields.at("mc7"));
    return parts;
}

// The type code is the second and third character of the name: "_0B00000" gives "0B", so SDB, and
// then that name's index in the table. A code that is not in the map throws from at(); the throw
// at the end is for a name the table does not list.
std::size_t TypeIndexOf(const std::string& fileName) {
    const std::string code = fileName.substr(1, 2);
    const std::map<std::string, std::string> names = {
        {"08", "OB"}, {"0A", "DB"}, {"0B", "SDB"}, {"0C", "FC"}, {"0E", "FB"}};
    for (std::size_t type = 0; type < kListedTypeCount; ++type) {
        if (kListedTypeNames[type] == names.at(code)) return type;
    }
    throw std::logic_error("no type " + code);
}

// "none" stands for both ways to get no hash: no content to hash, or no digest from the library.
// The span owns no bytes, so the image must live until the digest is made.
std::string HashOfContent(std::size_t type, const Bytes& image, const BlockImageParts& parts) {
    const std::optional<std::span<const std::uint8_t>> content = HashedContent(type, image, parts);
    if (!content) return "none";
    Sha256Hasher hasher;
    const std::optional<Sha256Digest> digest = hasher.Digest(*content);
    return digest ? Sha256Hex(*digest) : "none";
}

TEST(ContentHash, RealImagesHashTheirBodyAndADbItsPartsAfterTheData) {
    const std::vector<test::RealBlockImage> images = test::ReadRealBlockImages(VONDRIK_REAL_BLOCK_IMAGES);
    // Without the count, an empty or short read would let the loop below pass with little or
    // nothing checked.
    ASSERT_EQ(images.size(), 11u);
    std::vector<std::string> sdb0;
    int dbs = 0;
    for (const test::RealBlockImage& real : images) {
        SCOPED_TRACE(real.block);
        const std::size_t type = TypeIndexOf(real.block);
        const BlockImageParts parts = PartsOf(real);
        // The length in the header must be the real size before any offset derived from it is used
        // on the image below.
        ASSERT_EQ(static_cast<std::size_t>(parts.total), real.image.size());
        const std::string hash = HashOfContent(type, real.image, parts);
        // The prefix comparison lets the capture file give only the leading digits of a hash.
        if (kListedTypeNames[type] != std::string_view("DB")) {
            // The body (code and the parts after it) as the capture file hashed it.
            EXPECT_TRUE(hash.starts_with(real.fields.at("sha256(body)"))) << hash;
            if (real.block.starts_with("_0B00000")) sdb0.push_back(hash);
            continue;
        }
        ++dbs;
        // A DB: its data left out; only the parts after it count.
        EXPECT_FALSE(hash.starts_with(real.fields.at("sha256(body)")));
        // First byte after the data: with 100 bytes of data that is 136, and in an image of 200
        // the bytes 136 to 163 are hashed. The range is cut out here by hand, so the expected hash
        // does not depend on HashedContent.
        const std::size_t after = 36 + static_cast<std::size_t>(parts.codeLength);
        const std::string afterData(real.image.begin() + static_cast<long>(after), real.image.end() - 36);
        EXPECT_EQ(hash, HexOf(afterData));
        // Other values in the data part: the same hash; a change after it: another.
        Bytes moved = real.image;
        // XOR with a nonzero value changes every data byte, whatever it held before.
        for (std::size_t i = 36; i < after; ++i) moved[i] = static_cast<std::uint8_t>(moved[i] ^ 0x5A);
        EXPECT_EQ(HashOfContent(type, moved, parts), hash);
        Bytes changed = real.image;
        // One bit in the very first byte after the data: a hashed range that starts even one byte
        // late would miss it.
        changed[after] ^= 0x01;
        EXPECT_NE(HashOfContent(type, changed, parts), hash);
    }
    EXPECT_EQ(dbs, 2);
    // Uploaded from the controller and downloaded later, stamped another
    // day: the same body.
    ASSERT_EQ(sdb0.size(), 2u);
    EXPECT_EQ(sdb0[0], sdb0[1]);
    // Equality alone would also hold for two equal wrong results, so the common hash is pinned to
    // its known leading digits.
    EXPECT_TRUE(sdb0[0].starts_with("b427c0297c56e611"));
}

TEST(ContentHash, NothingForAWithheldBodyOrPartsOutsideTheImage) {
    const Bytes image(200, 0);
    // Valid parts first: 36 + 128 = 164 fits into 200, and 100 bytes of code fit into the body.
    // Only the withheld flag changes for the second call, so it alone causes the refusal.
    BlockImageParts parts{200, 36, 128, 100, false};
    EXPECT_TRUE(HashedContent(0, image, parts));
    parts.bodyWithheld = true;
    EXPECT_FALSE(HashedContent(0, image, parts));
    // The limits are missed by one where possible: 36 + 165 = 201 in an image of 200, and 129
    // bytes of code in a body of 128.
    const BlockImageParts cases[] = {
        {200, 36, 165, 100, false},  // beyond the image
        {200, -1, 128, 100, false},
        {200, 36, 128, 129, false},  // code longer than the body
        {200, 36, -1, 0, false},
    };
    for (const BlockImageParts& bad : cases) EXPECT_FALSE(HashedContent(3, image, bad));
}

TEST(ContentOrder, UrgentFirstThenReadLongestAgoWithinTheBudget) {
    // Type 2 (FC) numbers.
    const auto fc = [](std::uint16_t number, std::int32_t load, bool urgent, std::optional<std::int64_t> read) {
        return ContentCandidate{{2, number}, load, urgent, read};
    };
    const std::vector<ContentCandidate> ordered =
        ContentReadOrder({fc(1, 200, false, 50), fc(2, 200, false, std::nullopt), fc(3, 200, true, 90),
                          fc(4, 200, false, 10), fc(5, 200, false, 10), fc(6, 5000, true, 5)});
    std::vector<int> numbers;
    for (const ContentCandidate& c : ordered) numbers.push_back(c.key.number);
    // 3 stands before 6 although 6 was read longer ago (5 against 90), so the age does not order
    // the urgent ones. After them comes 2, never read, then 4 and 5 with the same time, then 1,
    // the latest read.
    EXPECT_EQ(numbers, (std::vector<int>{3, 6, 2, 4, 5, 1}));

    // Round trips: 2 + the parts of 222 bytes.
    EXPECT_EQ(EstimatedRoundTrips(222, 222), 3);
    // A begun part counts as a whole one: 223 bytes need two parts, so 4 trips; 10486 bytes need
    // 48 parts of 222, so 50.
    EXPECT_EQ(EstimatedRoundTrips(223, 222), 4);
    EXPECT_EQ(EstimatedRoundTrips(10486, 222), 50);
    EXPECT_EQ(EstimatedRoundTrips(10486, 462), 25);
    const struct {
        std::int64_t budget;
        std::size_t blocks;
    } budgets[] = {
        {1, 3},   // the urgent ones always, and one more
        {30, 3},  // 3 + 25 + 3 = 31 > 30
        {31, 3}, {34, 4}, {1000, 6},
    };
    // In reading order the blocks cost 3, 25, 3, 3, 3 and 3 trips, so the sums are 3, 28, 31, 34,
    // 37 and 40. The first three are taken even for a budget of 1; a sum equal to the budget still
    // fits, as 34 shows with four blocks.
    for (const auto& b : budgets) {
        SCOPED_TRACE(b.budget);
        EXPECT_EQ(BlocksWithinBudget(ordered, b.budget, 222), b.blocks);
    }
    const std::vector<ContentCandidate> none = ContentReadOrder({fc(9, 10486, false, std::nullopt)});
    EXPECT_EQ(BlocksWithinBudget(none, 3, 222), 1u) << "a budget smaller than a block still reads one";
}

TEST(ContentState, RoundTripAndWhatIsRefused) {
    ContentState state;
    state.recorded = "2027-01-04 17:30:00";
    state.recordedFor = "Press3.Prf";
    Sha256Digest digest{};
    digest.fill(0x1F);
    state.blocks[{2, 12}] = {UtcMilliseconds("2027-01-04T16:30:00.250Z").value(), digest};
    // Entered second but expected first in the text, since type 1 sorts before type 2. No digest
    // is written as "withheld", and the last millisecond of a year shows that the time is not
    // rounded.
    state.blocks[{1, 1}] = {UtcMilliseconds("2026-12-31T23:59:59.999Z").value(), std::nullopt};
    const std::string text = FormatContentState(state);
    EXPECT_NE(text.find("\r\nFB 1 read=2026-12-31T23:59:59.999Z body=withheld\r\nFC 12 read=2027-01-04T16:30:00.250Z "
                        "body=1f1f"),
              std::string::npos)
        << text;
    std::string problem;
    // A refused text gives an empty optional, which is unequal to the state, so this one
    // comparison covers both the parse and the values.
    EXPECT_EQ(ParseContentState(text, problem), state) << problem;
    EXPECT_EQ(UtcText(0), "1970-01-01T00:00:00.000Z");
    // In turn: a day that is missing in a common year, hour 24, a time before 1970, no
    // milliseconds, a space for the T, and a letter among the digits.
    for (const char* bad : {"2027-02-29T00:00:00.000Z", "2027-01-04T24:00:00.000Z", "1969-12-31T23:59:59.999Z",
                            "2027-01-04T16:30:00Z", "2027-01-04 16:30:00.000Z", "2027-01-04T16:30:0x.000Z"}) {
        EXPECT_FALSE(UtcMilliseconds(bad)) << bad;
    }
    // Each text breaks one rule. The first two are cut from the valid text: one loses its end
    // line, the other its first 10 characters, "format=1" with its line break, so that another
    // line comes first.
    const struct {
        std::string text;
        const char* problem;
    } cases[] = {
        {text.substr(0, text.find("end=")), "no end line (the file was cut short)"},
        {text.substr(text.find("format=1") + 10), "line 1: the format line must come first"},
        {"format=2\r\n", "line 1: unknown format (written by a newer sensor?)"},
        {"format=1\r\nrecorded=x\r\nFC 12 read=2027-01-04T16:30:00.250Z body=12\r\nend=1\r\n",
         "line 3: unknown key or invalid block line"},
        {"format=1\r\nrecorded=x\r\nSFC 1 read=2027-01-04T16:30:00.250Z body=withheld\r\nend=1\r\n",
         "line 3: unknown key or invalid block line"},
        {"format=1\r\nrecorded=x\r\nFC 1 read=2027-01-04T16:30:00.250Z body=withheld\r\n"
         "FC 1 read=2027-01-04T16:30:00.250Z body=withheld\r\nend=2\r\n",
         "line 4: FC 1 given twice"},
        {"format=1\r\nrecorded=x\r\nend=1\r\n",
         "the end line does not count the file's 0 blocks (the file was cut short or edited)"},
        {"format=1\r\nend=0\r\n", "no recorded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(ParseContentState(c.text, problem));
        // problem is not cleared between the cases, so a refusal that sets no text would show the
        // one before it.
        EXPECT_EQ(problem, c.problem);
    }
}

}  // namespace
}  // namespace vondrik
