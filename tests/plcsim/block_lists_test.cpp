// The block lists against the simulator: "list blocks" and "list blocks of
// type" as real S7-300s answered them (multi-part lists with their follow-up
// included), block ranges with a block edited, empty types and refusals.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "plcsim/block_lists.h"
#include "raw_client.h"

namespace plcsim_test {
namespace {

// The system functions of the CPU of s7comm_program_blocklist_onlineview.pcap,
// in the order it listed them (SFC 102 between 52 and 55).
constexpr char kOnlineviewSystemBlocks[] =
    "blocks SFC 0-6\nblocks SFC 11-15\nblocks SFC 17-24\nblocks SFC 28-34\nblocks SFC 36-44\n"
    "blocks SFC 46-47\nblocks SFC 49-52\nblock SFC 102\nblocks SFC 55-59\nblock SFC 64\nblocks SFC 70-74\n"
    "blocks SFC 81-84\nblock SFC 99\nblock SFC 101\nblock SFC 103\nblocks SFC 105-109\nblocks SFC 112-114\n"
    "blocks SFC 126-127\n"
    "blocks SFB 0-5\nblock SFB 32\nblocks SFB 52-54\nblocks SFB 73-74\nblock SFB 81\nblock SFB 104\n";

// The CPU 315-2 PN/DP of tia_s300_goOnline.pcapng: six more SFCs, SFB 75.
constexpr char kGoOnlineSystemBlocks[] =
    "blocks SFC 0-7\nblocks SFC 11-15\nblocks SFC 17-24\nblocks SFC 28-34\nblocks SFC 36-44\n"
    "blocks SFC 46-47\nblocks SFC 49-52\nblock SFC 102\nblocks SFC 55-59\nblocks SFC 64-74\n"
    "blocks SFC 81-84\nblock SFC 99\nblock SFC 101\nblock SFC 103\nblocks SFC 105-109\nblocks SFC 112-114\n"
    "blocks SFC 126-127\n"
    "blocks SFB 0-5\nblock SFB 32\nblocks SFB 52-54\nblocks SFB 73-75\nblock SFB 81\nblock SFB 104\n";

// Every list request of both captures with the simulator configured as that
// CPU: the same bytes back, the SFC list in two parts (208 + 76 or 100 bytes)
// with the real follow-up, the data unit references as the CPU numbered them.
const RealSession kRealSessions[] = {
    {"onlineview",
     "data-unit-ref 4\n"
     "block OB 1 lang=3\nblock DB 1\n"
     "block SDB 0\nblock SDB 1\nblock SDB 2 lang=0x11\nblock SDB 3\nblock SDB 4\nblock SDB 7\n"
     "block SDB 200 lang=0x10\nblock SDB 701 lang=0x10\nblock SDB 3000\nblock SDB 1000\nblock SDB 1002\n"
     "block SDB 1001\n",
     {
         {"0300001d02f0803207000004000008000400011204114301000a000000",  // frames 58/59
          "0300003d02f080320700000400000c0020000112081283010000000000ff09001c30380001304500003043000030410001304200"
          "0c304400473046000e"},
         {"0300001f02f080320700000500000800060001120411430200ff0900023041",  // frames 61/62
          "0300002502f080320700000500000c0008000112081283020100000000ff09000400012205"},
         {"0300001f02f080320700000500000800060001120411430200ff0900023044",  // frames 95/96
          "030000f102f080320700000500000c00d4000112081283020104010000ff0900d000004201000142010002420100034201000442"
          "010005420100064201000b4201000c4201000d4201000e4201000f42010011420100124201001342010014420100154201001642"
          "010017420100184201001c4201001d4201001e4201001f4201002042010021420100224201002442010025420100264201002742"
          "010028420100294201002a4201002b4201002c4201002e4201002f42010031420100324201003342010034420100664201003742"
          "010038420100394201003a4201003b420100404201004642010047420100484201"},
         {"0300002102f080320700000600000c00040001120812430201000000000a000000",  // frames 98/99
          "0300006d02f080320700000600000c0050000112081283020104000000ff09004c00494201004a42010051420100524201005342"
          "010054420100634201006542010067420100694201006a4201006b4201006c4201006d4201007042010071420100724201007e42"
          "01007f4201"},
         {"0300001f02f080320700000800000800060001120411430200ff0900023046",  // frames 104/105
          "0300005902f080320700000800000c003c000112081283020100000000ff09003800004201000142010002420100034201000442"
          "01000542010020420100344201003542010036420100494201004a42010051420100684201"},
         {"0300001f02f080320700000e00000800060001120411430200ff0900023038",  // frames 123/124
          "0300002502f080320700000e00000c0008000112081283020100000000ff09000400012203"},
         {"0300001f02f080320700001000000800060001120411430200ff0900023042",  // frames 129/130
          "0300005102f080320700001000000c0034000112081283020100000000ff09003000002207000122070002221100032207000422"
          "070007220700c8221002bd22100bb8220703e8220703ea220703e92207"},
     }},
    {"goOnline",
     "data-unit-ref 0xE1\n"
     "block OB 1 lang=3\nblock FB 1\nblocks DB 1-2\n"
     "block SDB 0\nblock SDB 1\nblock SDB 2 lang=0x11\nblock SDB 3\nblock SDB 4\nblock SDB 7\n"
     "block SDB 2000\nblock SDB 1000\n",
     {
         {"0300001f02f080320700003200000800060001120411430200ff0900023044",  // frames 97/98
          "030000f102f080320700003200000c00d40001120812830201e1010000ff0900d000004201000142010002420100034201000442"
          "01000542010006420100074201000b4201000c4201000d4201000e4201000f420100114201001242010013420100144201001542"
          "01001642010017420100184201001c4201001d4201001e4201001f42010020420100214201002242010024420100254201002642"
          "01002742010028420100294201002a4201002b4201002c4201002e4201002f420100314201003242010033420100344201006642"
          "01003742010038420100394201003a4201003b4201004042010041420100424201"},
         {"0300002102f080320700003300000c00040001120812430201000000000a000000",  // frames 99/100
          "0300008502f080320700003300000c00680001120812830201e1000000ff09006400434201004442010045420100464201004742"
          "010048420100494201004a42010051420100524201005342010054420100634201006542010067420100694201006a4201006b42"
          "01006c4201006d4201007042010071420100724201007e4201007f4201"},
         {"0300001f02f080320700003400000800060001120411430200ff0900023046",  // frames 101/102
          "0300005d02f080320700003400000c0040000112081283020100000000ff09003c00004201000142010002420100034201000442"
          "01000542010020420100344201003542010036420100494201004a4201004b42010051420100684201"},
         {"0300001d02f0803207000035000008000400011204114301000a000000",  // frames 103/104
          "0300003d02f080320700003500000c0020000112081283010000000000ff09001c30380001304500013043000030410002304200"
          "083044004d3046000f"},
         {"0300001f02f080320700003600000800060001120411430200ff0900023038",  // frames 105/106
          "0300002502f080320700003600000c0008000112081283020100000000ff09000400012203"},
         {"0300001f02f080320700003800000800060001120411430200ff0900023041",  // frames 109/110
          "0300002902f080320700003800000c000c000112081283020100000000ff0900080001220500022205"},
         {"0300001f02f080320700003a00000800060001120411430200ff0900023042",  // frames 113/114
          "0300004102f080320700003a00000c0024000112081283020100000000ff09002000002207000122070002221100032207000422"
          "070007220707d0220703e82207"},
         {"0300001f02f080320700003c00000800060001120411430200ff0900023044",  // frames 117/118
          "030000f102f080320700003c00000c00d40001120812830201e2010000ff0900d000004201000142010002420100034201000442"
          "01000542010006420100074201000b4201000c4201000d4201000e4201000f420100114201001242010013420100144201001542"
          "01001642010017420100184201001c4201001d4201001e4201001f42010020420100214201002242010024420100254201002642"
          "01002742010028420100294201002a4201002b4201002c4201002e4201002f420100314201003242010033420100344201006642"
          "01003742010038420100394201003a4201003b4201004042010041420100424201"},
         {"0300002102f080320700003d00000c00040001120812430201000000000a000000",  // frames 119/120
          "0300008502f080320700003d00000c00680001120812830201e2000000ff09006400434201004442010045420100464201004742"
          "010048420100494201004a42010051420100524201005342010054420100634201006542010067420100694201006a4201006b42"
          "01006c4201006d4201007042010071420100724201007e4201007f4201"},
         {"0300001f02f080320700003f00000800060001120411430200ff0900023045",  // frames 123/124
          "0300002502f080320700003f00000c0008000112081283020100000000ff09000400012201"},
     }},
};

// The fixture holds nothing: each captured session gets its own simulator and connection inside
// the test body, so no pending list or data unit reference carries over from one session to the
// other.
class RealListSessionTest : public ::testing::TestWithParam<RealSession> {};

TEST_P(RealListSessionTest, ReplaysTheRealAnswersByteForByte) {
    const RealSession& session = GetParam();
    // Compares the text of the session's name. Any name other than "goOnline" gets the onlineview
    // system blocks, so a further session with blocks of its own needs its own choice here.
    const std::string system_blocks =
        std::string(session.what) == "goOnline" ? kGoOnlineSystemBlocks : kOnlineviewSystemBlocks;
    // The order of the configuration lines matters, since the expected answers name the blocks in
    // that order: SFC 102 stands between 52 and 55, and SDB 1002 before 1001.
    auto server = StartServer(session.config + system_blocks);
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    // The exchanges have to run in their captured order on this one connection. In goOnline the
    // SFC list is asked for twice, and its parts carry data unit reference e1 the first time and
    // e2 the second; the lists in one part between them carry 00 and use up no number.
    ExpectRealAnswers(client, session.exchanges);
}

// The session's name becomes the suffix of the test name. GoogleTest accepts only letters, digits
// and underscores there and wants each suffix unique, so a new session's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Captures, RealListSessionTest, ::testing::ValuesIn(kRealSessions),
                         [](const ::testing::TestParamInfo<RealSession>& info) {
                             return std::string(info.param.what);
                         });

// The numbers of a "list blocks of type" answer's entries.
std::vector<int> NumbersOf(const Bytes& entries) {
    std::vector<int> numbers;
    // An entry is four bytes: the number in two, high byte first, then the flags and the language.
    // 000b2201 gives 11. Adding 4 to i, not taking 4 from the size, keeps an empty list from
    // wrapping the unsigned size, and an incomplete entry at the end is left out.
    for (size_t i = 0; i + 4 <= entries.size(); i += 4) numbers.push_back(entries[i] << 8 | entries[i + 1]);
    return numbers;
}

// Reads a whole list of type through its follow-ups; `sizes` gets each part's length.
Bytes ReadWholeList(RawClient& client, const std::string& type_chars, std::vector<size_t>& sizes) {
    Bytes list;
    Part part = Ask(client, ListOfTypeRequest(type_chars, 0x0100));
    // ref is the reference of the next follow-up, the first request having used 0x0100. The upper
    // bound ends the loop after 255 parts should no part ever be marked as the last.
    for (uint16_t ref = 0x0101; ref < 0x0200; ++ref) {
        // An EXPECT because the function returns a value: GoogleTest's ASSERT macros return
        // without one and compile only in void functions.
        EXPECT_EQ(part.error, 0);
        list.insert(list.end(), part.data.begin(), part.data.end());
        // Adds to what the caller passes in and clears nothing, so the caller needs an empty
        // vector for a comparison of all the part lengths.
        sizes.push_back(part.data.size());
        if (part.last) break;
        // The follow-up names the sequence number of the part just received, which ties it to the
        // list still pending in the simulator.
        part = Ask(client, ListFollowUpRequest(ref, part.sequence));
    }
    return list;
}

TEST(BlockListsTest, ARangeOfThreeHundredBlocksWithOneEdited) {
    // The second line edits one block of the range above it: FC 12 gets its own language, flags
    // and checksum and keeps the range's mc7 and load. It adds no block, so the count stays at
    // 300.
    auto server = StartServer(
        "blocks FC 1-300 lang=1 mc7=200 load=300\n"
        "block FC 12 lang=2 list-flags=0x23 checksum=0x1234\n"
        "blocks DB 1-40\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    // Seven entries of four bytes, two ASCII characters for the type and then the count: 012c is
    // 300 FCs, 0028 is 40 DBs. Types without blocks are still named, with a count of 0.
    EXPECT_EQ(ToHex(Ask(client, ListBlocksRequest(0x0001)).data),
              "30380000"
              "3045"
              "0000"
              "3043"
              "012c"
              "3041"
              "0028"
              "30420000"
              "30440000"
              "30460000");

    std::vector<size_t> sizes;
    const Bytes list = ReadWholeList(client, "0C", sizes);
    // At PDU 240 a part holds 208 bytes, or 52 entries. Five full parts make 260 entries, and the
    // remaining 40 take 160 bytes.
    EXPECT_EQ(sizes, (std::vector<size_t>{208, 208, 208, 208, 208, 160}));  // 300 entries of 4 bytes
    std::vector<int> expected(300);
    for (int i = 0; i < 300; ++i) expected[i] = i + 1;
    EXPECT_EQ(NumbersOf(list), expected);
    // Ten entries of four bytes come before offset 40, so these are FC 11, 12 and 13. Only the
    // middle one shows the edited flags 23 and language 02.
    EXPECT_EQ(ToHex(Bytes(list.begin() + 40, list.begin() + 52)),
              "000b2201"
              "000c2302"
              "000d2201")
        << "FC 12 edited in its place";

    // Block information: the edited block's fields, the others' as the range gives them.
    // Block information: the edited block keeps what the line does not change.
    auto info_of = [&client](const std::string& number, uint16_t ref) {
        client.Send(BlockInfoRequest("0C", number, ref));
        std::optional<Bytes> info = client.ReadFrame();
        EXPECT_TRUE(info && info->size() == 111u);
        // The first 33 bytes are the framing (4 and 3), the S7 header (10), the parameters (12)
        // and the data item's head (4), which leaves 78 of 111. A missing answer or one of another
        // size gives 78 zero bytes instead, so that the fixed offsets read below stay in range
        // after the failure is recorded.
        return info && info->size() == 111u ? Bytes(info->begin() + 33, info->end()) : Bytes(78);
    };
    const Bytes fc12 = info_of("00012", 0x0300);
    const Bytes fc13 = info_of("00013", 0x0301);
    // The 78 bytes are 6 of their own, the 36-byte header of the block's image and its 36-byte
    // trailer. A header field therefore stands 6 bytes further on than in the image: the language,
    // byte 4 there, is byte 10 here.
    EXPECT_EQ(fc12[10], 2) << "language";
    // The trailer starts at 42 and the checksum is 26 bytes into it, hence 68.
    EXPECT_EQ(ToHex(Bytes(fc12.begin() + 68, fc12.begin() + 70)), "1234");
    for (const Bytes* block : {&fc12, &fc13}) {
        EXPECT_EQ(ToHex(Bytes(block->begin() + 14, block->begin() + 18)), "0000012c") << "load=300 from the range";
        EXPECT_EQ(ToHex(Bytes(block->begin() + 40, block->begin() + 42)), "00c8") << "mc7=200 from the range";
    }
    // No line of the configuration gives FC 13 a checksum, so the simulator has to supply one that
    // is not zero.
    EXPECT_NE(ToHex(Bytes(fc13.begin() + 68, fc13.begin() + 70)), "0000") << "a checksum of its own";
}

// A block the lists name but whose information the controller refuses: the
// lists are unchanged, Get block info gets the configured error.
TEST(BlockListsTest, ListedBlockWhoseInformationIsRefused) {
    auto server = StartServer("blocks FC 1-3\nblock FC 2 info-error=0xD209\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    std::vector<size_t> sizes;
    EXPECT_EQ(NumbersOf(ReadWholeList(client, "0C", sizes)), (std::vector<int>{1, 2, 3}));
    client.Send(BlockInfoRequest("0C", "00002", 0x0200));
    std::optional<Bytes> refused = client.ReadFrame();
    ASSERT_TRUE(refused);
    // The error d209 is the last two of the twelve parameter bytes, and the data is only the four
    // bytes 0a000000, without content. Comparing the whole frame also pins the echoed reference
    // 0200.
    EXPECT_EQ(ToHex(*refused), ToHex(DataFrame("320700000200000c0004"
                                               "000112081283030000 00d209"
                                               "0a000000")));
    // The refusal belongs to FC 2 alone: its neighbour in the same range is answered in full on
    // the same connection.
    client.Send(BlockInfoRequest("0C", "00003", 0x0201));
    std::optional<Bytes> answered = client.ReadFrame();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->size(), 111u);
}

TEST(BlockListsTest, PartsFollowTheGrantedPduSize) {
    auto server = StartServer("pdu 480\nblocks DB 1-200\n");
    RawClient client(server->Port());
    // Connection and setup are done step by step here because the test depends on the PDU size
    // asked for. Each answer is read before the next request goes out, or a later read would take
    // the wrong frame.
    client.Send(ConnectionRequest(0x0100, 0x0102));
    ASSERT_TRUE(client.ReadFrame());
    client.Send(DataFrame(kSetupRequest));  // asks 480
    ASSERT_TRUE(client.ReadFrame());
    std::vector<size_t> sizes;
    EXPECT_EQ(NumbersOf(ReadWholeList(client, "0A", sizes)).size(), 200u);
    // A part's entries take the PDU less 32 bytes: 480 gives 448, or 112 entries, and the other 88
    // take 352. The same rule gives the 208 bytes seen at PDU 240.
    EXPECT_EQ(sizes, (std::vector<size_t>{448, 352}));
}

TEST(BlockListsTest, ANewRequestAbandonsTheRestOfALongList) {
    // 101 SFCs are 404 bytes and need a second part, which leaves a list pending; the three SFBs
    // fit in one part.
    auto server = StartServer("blocks SFC 0-100\nblocks SFB 0-2\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    Part first = Ask(client, ListOfTypeRequest("0D", 0x0001));
    EXPECT_FALSE(first.last);
    EXPECT_EQ(first.data_unit_reference, 1) << "the first multi-part answer of the connection";
    Part other = Ask(client, ListOfTypeRequest("0F", 0x0002));
    EXPECT_TRUE(other.last);
    EXPECT_EQ(ToHex(other.data),
              "00004201"
              "00014201"
              "00024201");
    // The SFB request dropped the pending SFC list and, being answered in one part, left nothing
    // pending itself, so the follow-up finds no job.
    EXPECT_EQ(Ask(client, ListFollowUpRequest(0x0003, 1)).error, 0xD0A5);
    // The same long list again: the next data unit reference.
    EXPECT_EQ(Ask(client, ListOfTypeRequest("0D", 0x0004)).data_unit_reference, 2);
}

// A follow-up refused: the first part is answered as always, the request
// for the next one gets the configured code, and the rest of the list is
// gone (a further follow-up finds no job). A list in one part, and the types
// not named, are answered whole.
TEST(BlockListsTest, AFollowUpRefusedBreaksTheListOffAfterItsFirstPart) {
    // Type "0A" is DB and "0D" is SFC. The last case configures two codes, one for all types and
    // one for SFC, and expects the one that names the type.
    struct Case {
        const char* what;
        const char* config;
        const char* type;
        uint16_t error;  // 0: the whole list
    } cases[] = {
        {"every type", "list-error 0xD241 follow-up\n", "0A", 0xD241},
        {"the type named", "list-error 0xD20E follow-up DB\n", "0A", 0xD20E},
        {"a type not named", "list-error 0xD20E follow-up DB\n", "0D", 0},
        {"the named type's code wins", "list-error 0x8500 follow-up\nlist-error 0xD241 follow-up SFC\n", "0D", 0xD241},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both long lists take exactly one follow-up at PDU 240: 80 DBs are 320 bytes (208 and
        // 112), 71 SFCs are 284 (208 and 76). The single FC needs none.
        auto server = StartServer(std::string("blocks DB 1-80\nblocks SFC 0-70\nblock FC 1\n") + c.config);
        RawClient client(server->Port());
        ASSERT_TRUE(client.ConnectAndSetup());
        Part first = Ask(client, ListOfTypeRequest(c.type, 0x0001));
        EXPECT_EQ(first.error, 0);
        EXPECT_FALSE(first.last);
        EXPECT_EQ(first.data.size(), 208u);
        Part next = Ask(client, ListFollowUpRequest(0x0002, first.sequence));
        EXPECT_EQ(next.error, c.error);
        if (c.error != 0) {
            EXPECT_TRUE(next.data.empty());
            // The same follow-up again gets d0a5 and not the configured code, which shows that the
            // refusal removed the pending list and did not merely withhold one part.
            EXPECT_EQ(Ask(client, ListFollowUpRequest(0x0003, first.sequence)).error, 0xD0A5);
        } else {
            EXPECT_TRUE(next.last);
        }
        // A list in one part is not touched.
        Part whole = Ask(client, ListOfTypeRequest("0C", 0x0004));
        EXPECT_EQ(whole.error, 0);
        EXPECT_TRUE(whole.last);
        EXPECT_EQ(ToHex(whole.data), "00012201");
    }
}

// One request and the error code its answer must carry. The config text is added after the common
// program, and the request is a complete frame, sent as it stands, so malformed ones can be given
// too.
struct RefusalCase {
    const char* what;
    const char* config;
    Bytes request;
    uint16_t error;
};

TEST(BlockListsTest, EmptyTypesRefusalsAndMalformedRequests) {
    // There are no FCs, so "0C" is the empty type in the cases below.
    const char kProgram[] = "block OB 1\nblocks DB 1-3\nblock SDB 0\n";
    const RefusalCase cases[] = {
        {"a type without blocks", "", ListOfTypeRequest("0C", 1), plcsim::kNoBlockAvailable},
        {"an unknown type", "", ListOfTypeRequest("09", 1), plcsim::kNoBlockAvailable},
        {"S7-1200: list blocks", "model s7-1200\n", ListBlocksRequest(1), 0x8104},
        {"S7-1500: list blocks of type", "model s7-1500\n", ListOfTypeRequest("0A", 1), 0x8104},
        {"both lists refused: counts", "list-error 0x8104\n", ListBlocksRequest(1), 0x8104},
        {"both lists refused: of type", "list-error 0x8104\n", ListOfTypeRequest("0A", 1), 0x8104},
        {"the counts only", "list-error 0xD241 counts\n", ListBlocksRequest(1), 0xD241},
        {"of type only", "list-error 0xD241 of-type\n", ListOfTypeRequest("08", 1), 0xD241},
        {"one type", "list-error 0xD209 of-type SDB FB\n", ListOfTypeRequest("0B", 1), 0xD209},
        {"a fault on the lists", "fault list s7-error 0x8500\n", ListBlocksRequest(1), 0x8500},
        {"a type that is no hex", "", ListOfTypeRequest("0X", 1), 0xD201},
        {"a data item of the wrong shape", "",
         DataFrame("32070000000100080005"
                   "0001120411430200"
                   "ff09000130"),
         0xD202},
        {"a follow-up with nothing pending", "", ListFollowUpRequest(1, 1), 0xD0A5},
    };
    // A simulator for each case, since the configured errors and the model would otherwise reach
    // into the other cases.
    for (const RefusalCase& c : cases) {
        auto server = StartServer(std::string(kProgram) + c.config);
        RawClient client(server->Port());
        ASSERT_TRUE(client.ConnectAndSetup()) << c.what;
        client.Send(c.request);
        std::optional<Bytes> answer = client.ReadFrame();
        ASSERT_TRUE(answer) << c.what;
        const Part part = PartOf(*answer);
        EXPECT_EQ(part.error, c.error) << c.what;
        EXPECT_EQ(part.sequence, part.subfunction == 1 ? 0 : 1) << c.what << ": the function's own sequence number";
        // The last eight hex digits are the data item's four bytes: return code 0a and a length of
        // zero. A refusal thus still carries a data item, but no entries.
        EXPECT_EQ(ToHex(S7Of(*answer)).substr(ToHex(S7Of(*answer)).size() - 8), "0a000000") << c.what;
    }
    // The empty type's answer as a whole, and the other lists still answered.
    auto server = StartServer(std::string(kProgram) + "list-error 0xD209 of-type SDB\nlist-error 0xD241 counts\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    client.Send(ListOfTypeRequest("0C", 0x0500));
    std::optional<Bytes> empty = client.ReadFrame();
    ASSERT_TRUE(empty);
    // The whole answer of an empty type: sequence number 01, data unit reference 00, nothing
    // further to come, and the error d20e at the end of the parameters.
    EXPECT_EQ(ToHex(*empty), ToHex(DataFrame("320700000500000c0004"
                                             "000112081283020100 00d20e"
                                             "0a000000")));
    // Refusing the SDB list and the counts leaves the DB list alone, and the empty answer before
    // it did not disturb the connection.
    EXPECT_EQ(ToHex(Ask(client, ListOfTypeRequest("0A", 0x0501)).data),
              "00012205"
              "00022205"
              "00032205");
}

TEST(BlockListsTest, ListRequestsAreRecorded) {
    // 81 SFCs are 324 bytes, more than the 208 of one part, so that the follow-up below has a list
    // to continue.
    auto server = StartServer("blocks SFC 0-80\n");
    RawClient client(server->Port());
    ASSERT_TRUE(client.ConnectAndSetup());
    Ask(client, ListBlocksRequest(0x0010));
    Part part = Ask(client, ListOfTypeRequest("0D", 0x0011));
    Ask(client, ListFollowUpRequest(0x0012, part.sequence));
    std::vector<plcsim::RequestRecord> requests = server->Requests();
    // Three list requests and the setup, which takes index 0; the lists are therefore looked up
    // from index 1.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].kind, plcsim::RequestKind::ListBlocks);
    EXPECT_EQ(requests[2].kind, plcsim::RequestKind::ListBlocksOfType);
    EXPECT_EQ(requests[2].block_type_chars, "0D");
    EXPECT_FALSE(requests[2].list_follow_up);
    // A follow-up is recorded under the same kind as the request that opened the list. Only
    // list_follow_up tells them apart, so whoever counts lists by kind alone counts parts.
    EXPECT_EQ(requests[3].kind, plcsim::RequestKind::ListBlocksOfType);
    EXPECT_TRUE(requests[3].list_follow_up);
    EXPECT_EQ(requests[3].pdu_reference, 0x0012);
}

}  // namespace
}  // namespace plcsim_test
