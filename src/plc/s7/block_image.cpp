#include "plc/s7/block_image.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "plc/s7/block_info.h"
#include "plc/s7/plc_connection.h"
#include "plc/s7/s7_client_api.h"
#include "plc/s7/s7_failure.h"

namespace vondrik {

namespace {

// The S7 header, parameter head and data head around an upload part.
constexpr std::int32_t kPartOverhead = 18;
// The two-hex-digit sub-block codes of the file name.
constexpr struct {
    std::int32_t library;
    std::int32_t subBlock;
} kSubBlocks[] = {{OSTREL_BLOCK_OB, 0x08},  {OSTREL_BLOCK_DB, 0x0A}, {OSTREL_BLOCK_SDB, 0x0B}, {OSTREL_BLOCK_FC, 0x0C},
                  {OSTREL_BLOCK_SFC, 0x0D}, {OSTREL_BLOCK_FB, 0x0E}, {OSTREL_BLOCK_SFB, 0x0F}};

// "_0C00012A": the file name the start upload asks for, as the trace shows it.
std::string FileName(std::int32_t typeCode, std::int32_t number) {
    std::int32_t subBlock = 0;
    for (const auto& entry : kSubBlocks) {
        if (entry.library == typeCode) subBlock = entry.subBlock;
    }
    char name[16];
    std::snprintf(name, sizeof name, "_%02X%05dA", static_cast<unsigned>(subBlock) & 0xFF,
                  static_cast<int>(number & 0xFFFF));
    return name;
}

// The name of an upload job by its function code, as the trace shows it.
std::string JobName(std::uint8_t function) {
    switch (function) {
        case 0x1D: return "Start upload";
        case 0x1E: return "Upload";
        case 0x1F: return "End upload";
        default: return "Job";
    }
}

// Traces each job of an upload and each answer, with its dump. The library
// has one upload job open at a time, so an answer is named after the job
// before it (a refusal, an Ack, carries no function code of its own).
TS7Client::PduObserver UploadTracer(TraceLog& trace) {
    return [&trace, job = std::string("Job")](bool sent, std::span<const std::uint8_t> pdu) mutable {
        // A job's function code follows its 10-byte header.
        if (sent) job = JobName(pdu.size() > 10 && pdu[1] == 0x01 ? pdu[10] : 0);
        trace.Trace(job + (sent ? " request" : " answer") + " (" + std::to_string(pdu.size()) + " bytes)");
        trace.DumpHex(pdu, static_cast<int>(pdu.size()));
    };
}

BlockImageFault FaultOf(std::int32_t result, const ControllerFailure& failure) {
    if (result == OSTREL_ERR_PLC_UPLOAD_BUSY) return BlockImageFault::NoFurtherUpload;
    if (failure.kind == ControllerFailureKind::NotOffered) return BlockImageFault::NotOffered;
    if (failure.kind == ControllerFailureKind::RefusedByController) return BlockImageFault::Refused;
    return BlockImageFault::Failed;
}

}  // namespace

std::int32_t ImagePartSize(TS7Client& client) {
    const std::int32_t pdu = client.PduNegotiated();
    return pdu > kPartOverhead ? pdu - kPartOverhead : 0;
}

std::int32_t UploadRoundTrips(std::int32_t total, std::int32_t partSize) {
    if (partSize <= 0) return 3;
    const std::int64_t parts = total <= 0 ? 1 : (std::int64_t{total} + partSize - 1) / partSize;
    return static_cast<std::int32_t>(std::min<std::int64_t>(parts, OSTREL_BLOCK_IMAGE_MAX_PARTS) + 2);
}

BlockImageRead ReadTracedBlockImage(TS7Client& client, const std::string& blockType, std::int32_t blockNumber,
                                    std::int32_t sizeHint, TraceLog& trace) {
    BlockImageRead read;
    const std::int32_t typeCode = BlockTypeCode(blockType);
    const std::int32_t partSize = ImagePartSize(client);
    trace.Trace("SPS Upload " + blockType + " " + std::to_string(blockNumber) + " (start upload " +
                FileName(typeCode, blockNumber) + ", upload while more parts follow, end upload)");
    const std::int32_t result = client.ReadBlockImage(typeCode, blockNumber, sizeHint, read.image, read.layout,
                                                      trace.Enabled() ? UploadTracer(trace) : nullptr);
    if (!TraceStepResult(trace, result, "Upload")) {
        read.failure = S7Failure(result);
        read.fault = FaultOf(result, *read.failure);
        // A refused start upload opened nothing; anything else may have
        // taken its parts and the end upload.
        read.roundTrips = read.fault == BlockImageFault::Refused || read.fault == BlockImageFault::NoFurtherUpload
                              ? 1
                              : UploadRoundTrips(sizeHint, partSize);
        return read;
    }
    const std::int32_t total = read.layout.total;
    read.roundTrips = UploadRoundTrips(total, partSize) + (total > sizeHint ? 2 : 0);
    if (trace.Enabled()) {
        trace.Trace("Upload Parts...: " + std::to_string(read.roundTrips - 2) + " of up to " +
                    std::to_string(partSize) + " bytes");
        trace.Trace("Image Length...: " + std::to_string(total));
        trace.Trace("Body...........: " + std::to_string(read.layout.bodyLength) + " bytes at " +
                    std::to_string(read.layout.bodyOffset) + ", code (data) " + std::to_string(read.layout.codeLength) +
                    (read.layout.bodyWithheld ? ", withheld" : ""));
        trace.DumpHex(read.image, static_cast<int>(read.image.size()));
    }
    return read;
}

}  // namespace vondrik
