// Until the JSON-RPC session is built: a session that asks the controller's
// web server for Api.Ping only, so that the transport, the trust and the
// module can be run end to end. It reads no check's data.
#include <nlohmann/json.hpp>

#include "plc/web/web_session.h"

namespace vondrik {

namespace {

// The one failure shared by the block, posture, program and health reads below. Its kind tells a
// check that this route does not offer the data, which is different from a controller that refused
// or could not be reached.
ControllerFailure NotReadHere() {
    return ControllerFailure{ControllerFailureKind::NotOffered, "not read over the web route yet",
                             "not read over the web route yet", 0};
}

// Keeps the transport it was opened with but sends nothing through it: the overrides build their
// answers locally, so none of them can fail on the connection.
class InterimWebController final : public Controller {
public:
    explicit InterimWebController(std::unique_ptr<WebTransport> transport) : transport_(std::move(transport)) {}
    bool Connected() override { return true; }
    BlockQuery QueryBlock(const std::string&, std::int32_t) override { return BlockQuery{NotReadHere(), {}}; }
    BlockQuery QueryBlockWithSecurity(const std::string&, std::int32_t) override {
        return BlockQuery{NotReadHere(), {}};
    }
    ControllerPosture ReadPosture() override {
        ControllerPosture posture;
        posture.modeOutcome = ListOutcome{true, NotReadHere(), "not read"};
        posture.protectionOutcome = posture.modeOutcome;
        posture.identificationOutcome = posture.modeOutcome;
        return posture;
    }
    // Unlike the other reads this one carries no NotReadHere failure; the caller gets a
    // default-constructed DateTime.
    DateTime ReadClock() override { return DateTime{}; }
    ProgramListing ListProgram() override {
        ProgramListing listing;
        listing.failure = NotReadHere();
        listing.informationReadable = false;
        return listing;
    }
    BlockReading ReadUserBlocks(const ProgramListing&) override {
        BlockReading reading;
        reading.failure = NotReadHere();
        return reading;
    }
    ControllerHealth ReadHealth() override {
        ControllerHealth health;
        const ListOutcome notRead{true, NotReadHere(), "not read"};
        health.modeOutcome = health.ledsOutcome = health.cycleTimesOutcome = notRead;
        health.diagnosticBufferOutcome = health.loadOutcome = health.modulesOutcome = notRead;
        return health;
    }

private:
    std::unique_ptr<WebTransport> transport_;
};

}  // namespace

// Takes over the transport. It is moved into the controller at the very end; on an earlier return
// it is destroyed with the parameter and no controller is set.
WebOpening OpenWebController(std::unique_ptr<WebTransport> transport, const WebSessionSettings&, TraceLog& trace,
                             const Deadline& deadline) {
    WebOpening opening;
    const std::string request = R"([{"jsonrpc":"2.0","method":"Api.Ping","id":1}])";
    trace.Trace("WEB > " + request);
    const WebPostResult result = transport->Post(request, "", deadline);
    if (result.status != WebPostStatus::Ok) {
        opening.failure = result.status;
        opening.failureText = result.failureText;
        trace.Trace("WEB ! " + result.failureText);
        return opening;
    }
    trace.Trace("WEB < " + result.body);
    // With exceptions off, a body that is not JSON gives a discarded value instead of a throw.
    // That value is no array, so the next test catches it.
    const nlohmann::json answer = nlohmann::json::parse(result.body, nullptr, false);
    // Size and type are settled before the element is looked into. An answer with "error" in place
    // of "result" also ends here, as Other.
    if (!answer.is_array() || answer.size() != 1 || !answer[0].is_object() || !answer[0].contains("result")) {
        opening.failure = WebPostStatus::Other;
        opening.failureText = "the web server's answer is no JSON-RPC answer";
        return opening;
    }
    opening.failure = WebPostStatus::Ok;
    opening.controller = std::make_unique<InterimWebController>(std::move(transport));
    return opening;
}

}  // namespace vondrik
