// The simulated controller as a configuration file describes it: which
// connections it accepts, what it answers and which faults it injects.
#ifndef PLCSIM_CONFIG_H
#define PLCSIM_CONFIG_H

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plcsim {

// Calendar date and time as written in the file. Fields are kept raw so that a
// clock can hold values no calendar has (31 February, hour 24).
struct DateTime {
    int year = 1984;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// One program block as the controller reports it in a block-info answer.
// The three "raw" fields have no known meaning; their defaults are the values
// a real S7-300 sends for most blocks.
struct BlockInfo {
    uint8_t sub_block_type = 0x0A;  // 0x08 OB, 0x0A DB, 0x0B SDB, 0x0C FC, 0x0D SFC, 0x0E FB, 0x0F SFB
    uint16_t number = 0;
    uint8_t flags = 0x01;
    uint8_t language = 0x05;
    uint32_t load_size = 0;
    uint32_t security = 0;
    DateTime code_date;
    DateTime interface_date;
    uint16_t sbb_length = 0;  // on the wire: SSB length
    uint16_t add_length = 0;
    uint16_t local_data = 0;
    uint16_t mc7_size = 0;
    std::string author;  // at most 8 characters, NUL-padded on the wire
    std::string family;
    std::string header;
    uint8_t version = 0x00;  // high nibble major, low nibble minor
    uint16_t checksum = 0;
    uint16_t unknown2 = 0x2200;  // info bytes 4..5
    uint8_t byte8 = 0x01;        // info byte 8
    uint32_t reserved1 = 0;      // info bytes 70..73
    uint32_t reserved2 = 0;      // info bytes 74..77 (counted from the end with extra bytes)
    // Bytes between the MC7 code length and the author, as some real CPUs
    // send for system data blocks: the information grows by their number and
    // its 36-byte trailer (author .. reserved2) follows them.
    std::vector<uint8_t> extra;
};

// What Read clock answers: the host's local time, a configured value (any
// digits, encoded as BCD) or ten raw bytes sent as they stand.
struct ClockSetting {
    enum class Source { Host, Fixed, Raw };
    Source source = Source::Host;
    DateTime fixed;
    std::optional<int> century;  // BCD century byte; default: the year's century
    std::optional<int> weekday;  // 1 = Sunday .. 7 = Saturday; default: computed
    std::array<uint8_t, 10> raw{};
};

// What the controller reports in its system status lists (SZL). The defaults
// are the values of a real S7-300 (an IM151-8 PN/DP CPU) in RUN.
struct SzlSetting {
    uint8_t mode = 0x08;                  // 0x0424 bzu-id, low nibble: 8 RUN, 4 STOP, 5 STARTUP, 10 HOLD, ...
    uint8_t previous_mode = 0x00;         // 0x0424 bzu-id, high nibble
    uint16_t mode_switch = 2;             // 0x0132 bart_sch: 0 undefined, 1 RUN, 2 RUN-P, 3 STOP, 4 MRES
    uint16_t key_level = 1;               // 0x0132 key: protection level of the key switch
    uint16_t param_level = 0;             // 0x0132 param: assigned protection level
    uint16_t valid_level = 1;             // 0x0132 real: valid protection level
    uint16_t checksum_validity = 0x5656;  // 0x0132 ken_rel
    std::array<uint8_t, 4> hardware_checksums{0xBC, 0x04, 0xA3, 0xD5};  // ken_ver1_hw, ken_ver2_hw as sent
    std::array<uint8_t, 4> program_checksums{0x84, 0x01, 0xD6, 0xB2};   // ken_ver1_awp, ken_ver2_awp as sent
    std::string order_number = "6ES7 151-8AB01-0AB0";                   // 0x0111, up to 20 characters
    // Lists refused with an error code: SZL-ID and code (e.g. 0x0132, 0xD402).
    std::vector<std::pair<uint16_t, uint16_t>> refused;
    // Largest list bytes per answer; 0: as many as the negotiated PDU carries.
    uint16_t part_size = 0;
};

// Which exchange a fault applies to. Any covers every exchange for which the
// fault's mode makes sense.
enum class FaultTarget { Connect, Setup, BlockInfo, Clock, Szl, Any };

enum class FaultMode {
    Silent,          // read the request, never answer again
    S7Error,         // answer with an S7 error code in the place the request type carries it
    HeaderError,     // answer with a bare Ack_Data header carrying the error code
    CloseMidAnswer,  // send the first half of the answer, then close
    Truncated,       // send a complete TPKT whose content is cut short
    Oversized,       // send the answer behind a TPKT length larger than what follows
    WrongPduRef,     // answer with a PDU reference the client did not use
    GarbageAfter,    // send the answer followed by bytes that are no frame
    Dribble,         // send the answer one byte at a time
    EmptyFragments,  // stream empty COTP data units without EOT for a while, then the answer
};

struct Fault {
    FaultTarget target = FaultTarget::Any;
    FaultMode mode = FaultMode::Silent;
    // S7Error/HeaderError: the 16-bit error code. Oversized: the TPKT length
    // announced. GarbageAfter: number of garbage bytes. Dribble: ms per byte.
    uint32_t argument = 0;
};

// A LOGO!-style pair as the client sends it: calling (client side) and
// called (controller side) TSAP.
struct TsapPair {
    uint16_t local = 0;
    uint16_t remote = 0;
};

enum class RefuseMethod { Close, DisconnectRequest };

enum class Model { S7_300, S7_400, S7_1200, S7_1500, Logo };

struct Config {
    // Rack/slot connections: accepted when the called TSAP is
    // (type << 8) | (rack << 5 | slot) with type in connection_types.
    bool accept_rack_slot = true;
    int rack = 0;
    int slot = 2;
    std::vector<uint8_t> connection_types{0x01, 0x02, 0x03};
    std::vector<TsapPair> tsap_pairs;

    RefuseMethod refuse_with = RefuseMethod::Close;
    uint8_t refuse_reason = 0x88;  // COTP DR cause "connection request refused"
    int refuse_first = 0;

    uint16_t pdu_size = 240;
    Model model = Model::S7_300;
    ClockSetting clock;
    std::vector<BlockInfo> blocks;
    std::vector<Fault> faults;
    SzlSetting szl;
};

// Reads the line-based configuration. On failure returns nullopt and sets
// error to "line N: what is wrong".
std::optional<Config> ParseConfig(std::istream& in, std::string& error);
std::optional<Config> LoadConfigFile(const std::string& path, std::string& error);

// True when the model refuses block functions (S7-1200/1500 do).
bool RefusesBlockFunctions(Model model);

// The block with this sub-block type and number, or nullptr.
const BlockInfo* FindBlock(const Config& config, uint8_t sub_block_type, uint16_t number);

// The fault that applies to an exchange: one named for it wins over "any".
const Fault* FindFault(const Config& config, FaultTarget exchange);

}  // namespace plcsim

#endif
