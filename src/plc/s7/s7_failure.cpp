#include "plc/s7/s7_failure.h"

#include "plc/s7/plc_connection.h"
#include "plc/s7/s7_client_api.h"
#include "plc/s7/szl_read.h"

namespace vondrik {

namespace {

ControllerFailureKind KindOf(std::int32_t code) {
    if (IsSettingRefused(code)) return ControllerFailureKind::SettingRefused;
    if (IsServiceNotOffered(code)) return ControllerFailureKind::NotOffered;
    const std::int32_t group = code & ~0xFFFF;
    if (code > 0 && (group == OSTREL_ERR_PLC || group == OSTREL_ERR_PLC_DATA)) {
        return ControllerFailureKind::RefusedByController;
    }
    switch (code) {
        case OSTREL_ERR_NOT_CONNECTED:
        case OSTREL_ERR_TCP_REFUSED:
        case OSTREL_ERR_TCP_SEND:
        case OSTREL_ERR_TCP_RECV:
        case OSTREL_ERR_TCP_CLOSED:
        case OSTREL_ERR_ISO_REFUSED: return ControllerFailureKind::NotConnected;
        case OSTREL_ERR_TCP_CONNECT_TIMEOUT:
        case OSTREL_ERR_TCP_TIMEOUT:
        case OSTREL_ERR_ISO_CONFIRM_TIMEOUT:
        case OSTREL_ERR_S7_SETUP_TIMEOUT:
        case OSTREL_ERR_TIME_BUDGET: return ControllerFailureKind::TimedOut;
        default: break;
    }
    // The ISO transport's and the S7 protocol's own checks of an answer.
    if ((code >= OSTREL_ERR_ISO_TPKT && code <= OSTREL_ERR_ISO_TOO_LARGE) ||
        (code >= OSTREL_ERR_S7_PROTOCOL_ID && code <= OSTREL_ERR_S7_BAD_IMAGE)) {
        return ControllerFailureKind::MalformedAnswer;
    }
    return ControllerFailureKind::Other;
}

}  // namespace

ControllerFailure S7Failure(std::int32_t code) {
    return {KindOf(code), PlcErrorText(code), SzlProblemText(code), code};
}

std::optional<ControllerFailure> S7Outcome(std::int32_t code) {
    if (code == 0) return std::nullopt;
    return S7Failure(code);
}

}  // namespace vondrik
