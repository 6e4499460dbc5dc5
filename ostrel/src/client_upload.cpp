// A block's whole image by upload: start upload, upload while the answer
// says more follows, end upload. Each job waits for the answer before the
// next, through the request window with one request open; the upload is
// ended before the call returns, whatever happened in between, so that no
// upload stays open on the controller between two calls.
#include "client.h"
#include "s7_pdu.h"
#include "upload_pdu.h"

namespace ostrel {
namespace {

// What the next request of an upload is.
enum class UploadStep { Start, Part, End, Done };

}  // namespace

std::int32_t Client::ReadBlockImage(std::int32_t block_type, std::int32_t block_number, std::size_t capacity,
                                    std::vector<std::uint8_t>& image, std::size_t& needed) {
    image.clear();
    needed = 0;
    if (!s7::IsBlockTypeCode(block_type)) return OSTREL_ERR_INVALID_BLOCK_TYPE;
    if (!s7::IsBlockNumber(block_number)) return OSTREL_ERR_INVALID_BLOCK_NUMBER;
    const std::uint8_t sub_block_type = s7::SubBlockTypeOf(block_type);
    const auto number = static_cast<std::uint16_t>(block_number);

    UploadStep step = UploadStep::Start;
    std::uint32_t upload_id = 0;
    std::size_t announced = 0;
    std::size_t parts = 0;
    std::int32_t outcome = OSTREL_OK;      // what the call gives once the upload is ended
    std::int32_t end_refused = OSTREL_OK;  // the controller's refusal of the end upload
    // An image that does not add up: the upload is ended all the same.
    auto give_up = [&](std::int32_t result) {
        outcome = result;
        step = UploadStep::End;
        return OSTREL_OK;
    };

    auto next_request = [&](std::uint16_t reference, WindowRequest& request) {
        switch (step) {
            case UploadStep::Start:
                request.bytes = s7::BuildStartUploadRequest(reference, sub_block_type, number);
                return true;
            case UploadStep::Part: request.bytes = s7::BuildUploadRequest(reference, upload_id); return true;
            case UploadStep::End: request.bytes = s7::BuildEndUploadRequest(reference, upload_id); return true;
            case UploadStep::Done: return false;
        }
        return false;
    };

    auto take_start = [&](std::uint16_t reference, std::span<const std::uint8_t> answer) {
        s7::StartedUpload started;
        std::int32_t result = s7::DecodeStartUploadAnswer(answer, reference, started);
        if (s7::IsControllerError(result)) {
            outcome = result;  // refused: no upload was opened
            step = UploadStep::Done;
            return OSTREL_OK;
        }
        if (result == OSTREL_ERR_S7_BAD_IMAGE) {
            upload_id = started.upload_id;
            return give_up(result);
        }
        if (result != OSTREL_OK) return result;
        upload_id = started.upload_id;
        if (started.length < s7::kImageHeaderSize + s7::kImageTrailerSize ||
            started.length > OSTREL_BLOCK_IMAGE_MAX_SIZE)
            return give_up(OSTREL_ERR_S7_BAD_IMAGE);
        announced = static_cast<std::size_t>(started.length);
        if (announced > capacity) {
            needed = announced;
            return give_up(OSTREL_ERR_BUFFER_TOO_SMALL);
        }
        image.reserve(announced);
        step = UploadStep::Part;
        return OSTREL_OK;
    };

    auto take_part = [&](std::uint16_t reference, std::span<const std::uint8_t> answer) {
        s7::UploadPart part;
        std::int32_t result = s7::DecodeUploadAnswer(answer, reference, part);
        if (s7::IsControllerError(result) || result == OSTREL_ERR_S7_BAD_IMAGE) return give_up(result);
        if (result != OSTREL_OK) return result;
        ++parts;
        // Parts add up to the announced length exactly; a part that says
        // more follows brings bytes and leaves room for them.
        if (part.bytes.size() > announced - image.size()) return give_up(OSTREL_ERR_S7_BAD_IMAGE);
        image.insert(image.end(), part.bytes.begin(), part.bytes.end());
        if (part.more) {
            if (part.bytes.empty() || image.size() == announced || parts == OSTREL_BLOCK_IMAGE_MAX_PARTS)
                return give_up(OSTREL_ERR_S7_BAD_IMAGE);
            return OSTREL_OK;
        }
        BlockImageLayout layout;
        if (image.size() != announced || s7::DecodeImageLayout(image, layout) != OSTREL_OK)
            return give_up(OSTREL_ERR_S7_BAD_IMAGE);
        if (s7::ImageBlockType(image) != sub_block_type || s7::ImageBlockNumber(image) != number)
            return give_up(OSTREL_ERR_S7_WRONG_BLOCK);
        step = UploadStep::End;
        return OSTREL_OK;
    };

    auto take_answer = [&](std::size_t, std::uint16_t reference, std::span<const std::uint8_t> answer) {
        switch (step) {
            case UploadStep::Start: return take_start(reference, answer);
            case UploadStep::Part: return take_part(reference, answer);
            case UploadStep::End: {
                std::int32_t result = s7::DecodeEndUploadAnswer(answer, reference);
                if (s7::IsControllerError(result)) {
                    end_refused = result;
                } else if (result != OSTREL_OK) {
                    return result;
                }
                step = UploadStep::Done;
                return OSTREL_OK;
            }
            case UploadStep::Done: break;
        }
        return OSTREL_ERR_S7_UNEXPECTED;
    };

    std::vector<std::size_t> unfinished;
    std::int32_t result = RunRequestWindow(1, next_request, take_answer, unfinished);
    // A failure closed the connection, and the upload with it.
    if (result == OSTREL_OK && end_refused != OSTREL_OK) {
        // The controller may hold the upload open: closing the connection
        // ends it, before any next upload starts.
        Disconnect();
        result = outcome != OSTREL_OK ? outcome : end_refused;
    } else if (result == OSTREL_OK) {
        result = outcome;
    }
    if (result == OSTREL_OK) return OSTREL_OK;
    if (result != OSTREL_ERR_BUFFER_TOO_SMALL) needed = 0;
    image.clear();
    // An image that does not add up: the stream is in step, but the
    // controller is not to be trusted, as after any answer that does not fit.
    if (result == OSTREL_ERR_S7_BAD_IMAGE || result == OSTREL_ERR_S7_WRONG_BLOCK) return Fail(result);
    return result;
}

}  // namespace ostrel
