// Decoding what a client sends to the controller: the COTP connection request,
// data units, and the S7 requests the simulator understands. Everything here
// reads untrusted bytes; a result of nullopt means the input was malformed.
#ifndef PLCSIM_REQUESTS_H
#define PLCSIM_REQUESTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plcsim {

using Bytes = std::vector<uint8_t>;

// Fields of a COTP CR TPDU (the TPKT payload).
struct ConnectionRequest {
    uint16_t destination_reference = 0;
    uint16_t source_reference = 0;
    uint8_t class_option = 0;
    Bytes calling_tsap;                // parameter 0xC1, the client's side
    Bytes called_tsap;                 // parameter 0xC2, the controller's side
    std::optional<uint8_t> tpdu_size;  // parameter 0xC0, exponent of two
};

enum class TpduKind { ConnectionRequest, Data, DisconnectRequest, Other, Malformed };

// The kind of a TPKT payload by its COTP code, after checking LI fits.
TpduKind ClassifyTpdu(const Bytes& tpdu);

std::optional<ConnectionRequest> DecodeConnectionRequest(const Bytes& tpdu);

// A COTP DT TPDU: its user data and whether it ends the message (EOT).
struct DataUnit {
    bool last = true;
    Bytes user_data;
};
std::optional<DataUnit> DecodeDataUnit(const Bytes& tpdu);

enum class RequestKind {
    Setup,
    BlockInfo,
    ListBlocks,        // the number of blocks of each type
    ListBlocksOfType,  // number, flags and language of each block of one type
    ReadClock,
    ReadSzl,
    StartUpload,  // job 0x1D
    Upload,       // job 0x1E: the next part
    EndUpload,    // job 0x1F
    OtherUserdata,
    OtherJob
};

// Why a block-info request names no block the controller could look up.
enum class BlockNameStatus { Valid, SyntaxError, BadParameters };

struct S7Request {
    RequestKind kind = RequestKind::OtherJob;
    uint8_t rosctr = 0;
    uint16_t pdu_reference = 0;
    // Setup communication.
    uint16_t amq_calling = 0;
    uint16_t amq_called = 0;
    uint16_t pdu_size = 0;
    // Userdata.
    uint8_t function_group = 0;
    uint8_t subfunction = 0;
    // Get block info: the name as sent ("0A", "00020", 'A') and its meaning;
    // start upload: the file name's ("_0A00020A").
    // List blocks of type: the type as sent ("0D") in block_type_chars, its
    // meaning in name_status and sub_block_type.
    BlockNameStatus name_status = BlockNameStatus::BadParameters;
    std::string block_type_chars;
    std::string block_number_chars;
    char filesystem = 0;
    uint8_t sub_block_type = 0;
    uint16_t block_number = 0;
    // Read SZL: a first request names list and index (valid when its data
    // item has the right shape); a follow-up asks for the next part of the
    // answer with this sequence number.
    bool szl_follow_up = false;
    bool szl_valid = false;
    uint16_t szl_id = 0;
    uint16_t szl_index = 0;
    // List blocks of type: a request for the next part of a long list.
    bool list_follow_up = false;
    uint8_t sequence = 0;
    // Upload and end upload: the upload ID sent.
    uint32_t upload_id = 0;
};

// Decodes one complete S7 PDU. nullopt: not an S7 PDU or lengths inconsistent.
std::optional<S7Request> DecodeS7Request(const Bytes& pdu);

}  // namespace plcsim

#endif
