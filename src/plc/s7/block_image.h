// A block's complete image read by upload (start upload, its parts, end
// upload), traced: the file name asked for, the result, the image's parts
// and a dump of the image.
#pragma once

#include <cstdint>
#include <string>

#include "common/trace_log.h"
#include "plc/block_image.h"
#include "plc/s7/s7_client.h"

namespace vondrik {

// The block bytes one upload answer carries at the connection's PDU size
// (PDU - 18: 222 at PDU 240); 0 when not connected.
std::int32_t ImagePartSize(TS7Client& client);

// The requests an upload of an image of total bytes makes: start, one per
// part, end.
std::int32_t UploadRoundTrips(std::int32_t total, std::int32_t partSize);

// Reads the image of blockType ("FC") blockNumber; sizeHint is the load size
// the block information gave.
BlockImageRead ReadTracedBlockImage(TS7Client& client, const std::string& blockType, std::int32_t blockNumber,
                                    std::int32_t sizeHint, TraceLog& trace);

}  // namespace vondrik
