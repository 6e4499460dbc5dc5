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

#include "plcsim/web_config.h"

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
    // The flags byte of the block's entry in "list blocks of type": real CPUs
    // send 0x22 for OB, FB, FC, DB and SDB, 0x42 for SFC and SFB.
    uint8_t list_flags = 0x22;
    // Bytes between the MC7 code length and the author, as some real CPUs
    // send for system data blocks: the information grows by their number and
    // its 36-byte trailer (author .. reserved2) follows them.
    std::vector<uint8_t> extra;
    // Block info answered with this error code instead of the information
    // (0: answered), while the lists still name the block: a block the
    // controller lists but refuses to describe.
    uint16_t info_error = 0;

    // The block's image for an upload: header and trailer are the block
    // information's, the body these bytes (code, SBB and ADD parts: mc7_size
    // + sbb_length + add_length bytes). None: bytes made from the type, the
    // number and body_seed, so that another seed is another body of the same
    // length.
    std::optional<std::vector<uint8_t>> body;
    uint32_t body_seed = 0;
    // Start upload refused with this error code (0: uploaded).
    uint16_t upload_error = 0;
    // The image of header and trailer alone, the body withheld (as CPUs with
    // an extended know-how protection send it).
    bool header_only = false;
    // A DB whose data (the first mc7_size bytes of its body) changes with
    // every upload, as a DB's actual values move with the process.
    bool moving_data = false;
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

// One entry of the diagnostic buffer (SZL 0x00A0), the fields of its 20-byte
// record. The time is sent as BCD like the clock, without the century.
struct DiagEvent {
    uint16_t id = 0;          // event ID, e.g. 0x4304 STOP by PG command
    uint8_t priority = 0xFF;  // priority class (0xFF for mode transitions)
    uint8_t ob = 0;           // OB number; mode nibbles for class-4 events
    uint16_t data_id = 0;     // what info 1 and info 2 hold
    uint16_t info1 = 0;
    uint32_t info2 = 0;
    DateTime time;
    std::optional<int> weekday;  // 1 = Sunday .. 7 = Saturday; default: computed
};

// The LED IDs of SZL 0x0074 / 0x0019 (the names are the CPU's labels).
enum class LedState : uint8_t { Off, On, Flashing, FlashingSlow };  // flashing 2 Hz, 0.5 Hz

struct Led {
    uint8_t id = 0;  // 1 SF, 4 RUN, 5 STOP, 6 FRCE, 0x0B BUS1F, ...
    // Unset: RUN and STOP follow the CPU mode, every other LED is off.
    std::optional<LedState> state;
};

// OB 1's entry of SZL 0x0222 (index 1): its start information with the
// cycle times in milliseconds, and the processing flags al1..al3.
struct CycleTimes {
    uint16_t last = 0;
    uint16_t min = 0;
    uint16_t max = 3;
    uint8_t scan_type = 3;  // 3: normal cycle
    uint16_t al1 = 0x0010;  // bit 4: OB loaded
    uint16_t al2 = 0x0008;
    uint32_t al3 = 0;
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
    // The sequence number in every Read SZL answer (real CPUs: 1, 2 or 3).
    uint8_t sequence = 1;

    // Health lists. The diagnostic buffer newest first, of which the answer
    // holds at most diag_buffer_size entries (S7-300: 10, S7-400: 21).
    std::vector<DiagEvent> diag_events;
    int diag_buffer_size = 10;
    // The LEDs the CPU has, in the order listed (both real S7-300s: SF, RUN,
    // STOP, FRCE, BUS1F, BUS2F, MAINT).
    std::vector<Led> leds{{0x01, {}}, {0x04, {}}, {0x05, {}}, {0x06, {}}, {0x0B, {}}, {0x0C, {}}, {0x15, {}}};
    CycleTimes cycle;
};

// Refusals of the two block-list functions ("list blocks": the count of each
// type; "list blocks of type"): 0 answers, any other value is the error code.
// A follow-up refusal answers the first part of a long list and refuses the
// request for the next one: a list broken off after its first part.
struct BlockListSetting {
    uint16_t counts_error = 0;
    uint16_t of_type_error = 0;                                  // for every type
    std::vector<std::pair<uint8_t, uint16_t>> type_errors;       // sub-block type and code, for one type
    uint16_t follow_up_error = 0;                                // for every type
    std::vector<std::pair<uint8_t, uint16_t>> follow_up_errors;  // sub-block type and code, for one type
};

// How the controller works on requests that are open at the same time.
struct JobSetting {
    // Most parallel jobs granted in the Setup answer (calling and called).
    uint16_t max_jobs = 1;
    // A request beyond the granted jobs: dropped unanswered, or the
    // connection is closed.
    bool close_on_excess = false;
    // Each answer goes out this long after its own request arrived; the
    // delays of open requests run side by side.
    uint32_t answer_delay_ms = 0;
    // Open requests answered together, newest first, once the delay has
    // passed since the newest of them arrived.
    bool newest_first = false;
};

// Which exchange a fault applies to. Any covers every exchange for which the
// fault's mode makes sense.
enum class FaultTarget { Connect, Setup, BlockInfo, BlockList, Clock, Szl, Upload, Any };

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
    // For FaultTarget::Szl: only the list with this ID ("fault szl=0x0132
    // ..."); none: every list.
    std::optional<uint16_t> szl_id;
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
    // The first N connections get no answer to their connection request,
    // as a controller busy with another client: the client's connect bound
    // ends the attempt.
    int silent_first = 0;

    uint16_t pdu_size = 240;
    Model model = Model::S7_300;
    ClockSetting clock;
    std::vector<BlockInfo> blocks;  // in the order of the file, as the lists give them
    // The error code of a start upload while the valid protection level
    // (SZL 0x0132) is 3.
    uint16_t protection_upload_error = 0xD241;
    BlockListSetting lists;
    JobSetting jobs;
    // Data unit reference of a connection's first multi-part answer (SZL or
    // block list); each further one counts up (real CPUs: 3, 4 or 0xE1, 0xE2).
    uint8_t first_data_unit = 1;
    std::vector<Fault> faults;
    SzlSetting szl;
    // What the web server's JSON-RPC API answers (S7-1200/1500).
    WebSetting web;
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
const Fault* FindFault(const Config& config, FaultTarget exchange, std::optional<uint16_t> szl_id = std::nullopt);

}  // namespace plcsim

#endif
