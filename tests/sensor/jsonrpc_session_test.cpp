// The JSON-RPC session over a transport that stands in for the web server:
// how calls become POSTs, how answers are matched and checked, what a
// failure of each kind gives, and that the trace never shows a secret.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "plc/web/jsonrpc_session.h"

namespace vondrik {
namespace {

using nlohmann::json;

// Hands each request to a function given by the test and keeps what was sent. The same index in
// bodies and tokens belongs to the same POST. The deadline is ignored, so a timeout happens here
// only when the function returns that status.
class ScriptedTransport final : public WebTransport {
public:
    using Answer = std::function<WebPostResult(const json& request)>;
    explicit ScriptedTransport(Answer answer) : answer_(std::move(answer)) {}

    WebPostResult Post(std::string_view body, std::string_view authToken, const Deadline&) override {
        // Recorded before the answer is made, so a POST counts even when its answer is a failure.
        bodies.emplace_back(body);
        tokens.emplace_back(authToken);
        // The function gets the parsed request; a body that is not JSON makes the parse throw,
        // which fails the test.
        return answer_(json::parse(body));
    }
    std::optional<WebCertificateSummary> PeerCertificate() const override { return std::nullopt; }

    std::vector<std::string> bodies;
    std::vector<std::string> tokens;

private:
    Answer answer_;
};

// Gives a POST that succeeded with HTTP 200, so any failure a test then sees comes from how the
// session judges the body.
WebPostResult Body(std::string body) {
    WebPostResult result;
    result.status = WebPostStatus::Ok;
    result.httpStatus = 200;
    result.body = std::move(body);
    return result;
}

// Answers each call with {"method": its method} (or the error a method
// stands for), in reverse order and with the members in another order.
WebPostResult EchoReversed(const json& request) {
    json answers = json::array();
    // With four calls the first answer belongs to the fourth call. A session that paired answers
    // by position would hand Api.Browse the result of Plc.ReadOperatingMode.
    for (auto it = request.rbegin(); it != request.rend(); ++it) {
        const std::string method = (*it)["method"];
        if (method == "No.Such") {
            // -32601 is the code JSON-RPC reserves for a method that does not exist.
            answers.push_back({{"error", {{"code", -32601}, {"message", "Method not found"}}},
                               {"id", (*it)["id"]},
                               {"jsonrpc", "2.0"}});
        } else if (method == "Not.Allowed") {
            answers.push_back(
                {{"id", (*it)["id"]}, {"jsonrpc", "2.0"}, {"error", {{"code", 2}, {"message", "Permission denied"}}}});
        } else {
            answers.push_back({{"result", {{"method", method}}}, {"jsonrpc", "2.0"}, {"id", (*it)["id"]}});
        }
    }
    return Body(answers.dump());
}

// GoogleTest builds a new fixture for each test, but the tests that loop over cases share this
// trace and deadline among their sessions. StartTrace is not called for this trace.
struct SessionFixture : ::testing::Test {
    TraceLog trace;
    Deadline deadline;
};

TEST_F(SessionFixture, ABatchIsOnePostAndEachAnswerFindsItsCallById) {
    ScriptedTransport transport(EchoReversed);
    JsonRpcSession session(transport, trace, deadline);
    // A null json() stands for "no parameters". The two calls that fail sit between two that
    // succeed, so the checks below also show that an error stays with its own call.
    const std::vector<JsonRpcReply> replies = session.Call(
        {{"Api.Browse", json()}, {"No.Such", json()}, {"Not.Allowed", json()}, {"Plc.ReadOperatingMode", json()}});
    ASSERT_EQ(transport.bodies.size(), 1u);
    const json sent = json::parse(transport.bodies[0]);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0]["jsonrpc"], "2.0");
    EXPECT_FALSE(sent[0].contains("params"));  // none given: left out
    EXPECT_NE(sent[0]["id"], sent[1]["id"]);
    ASSERT_EQ(replies.size(), 4u);
    // Replies come in the order of the calls, whatever the order of the answers.
    EXPECT_EQ((*replies[0].result)["method"], "Api.Browse");
    EXPECT_EQ((*replies[3].result)["method"], "Plc.ReadOperatingMode");
    ASSERT_TRUE(replies[1].failure);
    // The error code decides the kind: -32601 means the method is not offered, while code 2 counts
    // as a refusal. Both keep their number, one checked in errorCode and the other in routeCode.
    EXPECT_EQ(replies[1].failure->kind, ControllerFailureKind::NotOffered);
    EXPECT_EQ(replies[1].errorCode, -32601);
    ASSERT_TRUE(replies[2].failure);
    EXPECT_EQ(replies[2].failure->kind, ControllerFailureKind::RefusedByController);
    EXPECT_EQ(replies[2].failure->problemText, "permission denied (error 2)");
    EXPECT_EQ(replies[2].failure->routeCode, 2);
}

TEST_F(SessionFixture, IdsGoOnFromPostToPost) {
    ScriptedTransport transport(EchoReversed);
    JsonRpcSession session(transport, trace, deadline);
    session.Call({{"A.One", json()}, {"A.Two", json()}});
    session.CallAlone({"A.Three", {{"x", 1}}});
    ASSERT_EQ(transport.bodies.size(), 2u);
    const json second = json::parse(transport.bodies[1]);
    // The first POST used ids 1 and 2, so the next call gets 3: numbering does not start again
    // with each POST. A lone call is still sent as an array of one, hence second[0].
    EXPECT_EQ(second[0]["id"], 3);
    EXPECT_EQ(second[0]["params"], json({{"x", 1}}));
}

TEST_F(SessionFixture, CallsBeyondTheBodyLimitGoInFurtherPosts) {
    ScriptedTransport transport(EchoReversed);
    JsonRpcSession session(transport, trace, deadline);
    // One such call takes at least 57 characters even in compact JSON, so ten come to more than
    // 570 and cannot share a body of 200.
    session.SetMaxRequestBody(200);
    std::vector<JsonRpcCall> calls;
    for (int i = 0; i < 10; ++i) calls.push_back({"Plc.ReadOperatingMode", json()});
    const std::vector<JsonRpcReply> replies = session.Call(calls);
    EXPECT_GT(transport.bodies.size(), 1u);
    for (const std::string& body : transport.bodies) EXPECT_LE(body.size(), 200u);
    // The replies of all the POSTs are joined into one list with one reply for each call, so the
    // caller does not notice the split.
    ASSERT_EQ(replies.size(), 10u);
    for (const JsonRpcReply& reply : replies) EXPECT_TRUE(reply.result);
}

// Each answer leaves every call of the POST without a result: it cannot be
// told which answer belongs to which call, or the answer is no answer.
TEST_F(SessionFixture, AnswersThatCannotBeMatchedFailEveryCall) {
    // Each case gets a new session, so its two calls have the ids 1 and 2. Several bodies hold a
    // well-formed answer for id 2 beside the bad one, and that call must fail too. The "too deep"
    // body is valid JSON, 100 arrays inside each other, and is refused for its nesting.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not JSON", "<html>busy</html>"},
        {"too deep", std::string(100, '[') + std::string(100, ']')},
        {"an id not sent", R"([{"jsonrpc":"2.0","id":1,"result":1},{"jsonrpc":"2.0","id":7,"result":2}])"},
        {"an id twice", R"([{"jsonrpc":"2.0","id":1,"result":1},{"jsonrpc":"2.0","id":1,"result":2}])"},
        {"the id as text", R"([{"jsonrpc":"2.0","id":"1","result":1},{"jsonrpc":"2.0","id":2,"result":2}])"},
        {"more answers than calls",
         R"([{"jsonrpc":"2.0","id":1,"result":1},{"jsonrpc":"2.0","id":2,"result":2},{"jsonrpc":"2.0","id":2,"result":3}])"},
        {"no jsonrpc member", R"([{"id":1,"result":1},{"jsonrpc":"2.0","id":2,"result":2}])"},
        {"result and error",
         R"([{"jsonrpc":"2.0","id":1,"result":1,"error":{"code":1}},{"jsonrpc":"2.0","id":2,"result":2}])"},
        {"error without code",
         R"([{"jsonrpc":"2.0","id":1,"error":{"message":"x"}},{"jsonrpc":"2.0","id":2,"result":2}])"},
        {"a number", "42"},
    };
    for (const auto& [what, body] : cases) {
        SCOPED_TRACE(what);
        // The capture refers to the string in cases, which outlives the transport; Body then takes
        // its own copy for each answer.
        ScriptedTransport transport([&body = body](const json&) { return Body(body); });
        JsonRpcSession session(transport, trace, deadline);
        const std::vector<JsonRpcReply> replies = session.Call({{"A.One", json()}, {"A.Two", json()}});
        ASSERT_EQ(replies.size(), 2u);
        for (const JsonRpcReply& reply : replies) {
            EXPECT_FALSE(reply.result);
            ASSERT_TRUE(reply.failure);
            EXPECT_EQ(reply.failure->kind, ControllerFailureKind::MalformedAnswer);
        }
        // The POST itself went through, so an unusable answer does not end the session as a
        // transport failure does.
        EXPECT_TRUE(session.Connected());
    }
}

// A lone call answered by a bare object: its id must be the call's (an
// answer object without any id once read a member that was not there).
TEST_F(SessionFixture, ALoneCallsAnswerObjectMustCarryItsId) {
    // The session's first id is 1, as a number. An id that is missing, null, 2 or the text "1"
    // does not match, even though only one call is waiting. A null id does not pass with a result;
    // the refused batch below shows it with an error.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"jsonrpc":"2.0","id":1,"result":"run"})", true},     {R"({"jsonrpc":"2.0","result":"run"})", false},
        {R"({"jsonrpc":"2.0","id":null,"result":"run"})", false}, {R"({"jsonrpc":"2.0","id":2,"result":"run"})", false},
        {R"({"jsonrpc":"2.0","id":"1","result":"run"})", false},
    };
    for (const auto& [body, matches] : cases) {
        SCOPED_TRACE(body);
        ScriptedTransport transport([&body = body](const json&) { return Body(body); });
        JsonRpcSession session(transport, trace, deadline);
        const JsonRpcReply reply = session.CallAlone({"Plc.ReadOperatingMode", json()});
        if (matches) {
            ASSERT_TRUE(reply.result);
            EXPECT_EQ(*reply.result, "run");
        } else {
            EXPECT_FALSE(reply.result);
            ASSERT_TRUE(reply.failure);
            EXPECT_EQ(reply.failure->kind, ControllerFailureKind::MalformedAnswer);
        }
    }
}

// Here the one answer present is valid and its id 2 was sent, so it can be assigned with
// certainty. Only the call with id 1 fails, unlike the cases above where one bad answer spoils the
// whole POST.
TEST_F(SessionFixture, AMissingAnswerFailsItsCallAlone) {
    ScriptedTransport transport([](const json&) { return Body(R"([{"jsonrpc":"2.0","id":2,"result":"run"}])"); });
    JsonRpcSession session(transport, trace, deadline);
    const std::vector<JsonRpcReply> replies = session.Call({{"A.One", json()}, {"A.Two", json()}});
    ASSERT_TRUE(replies[0].failure);
    EXPECT_EQ(replies[0].failure->kind, ControllerFailureKind::MalformedAnswer);
    EXPECT_EQ(*replies[1].result, "run");
}

TEST_F(SessionFixture, ABatchRefusedAsAWholeGivesEachCallItsError) {
    // An error with a null id belongs to no single call, so it counts for all of them. It may come
    // as a bare object or as an array of one, and both must give code 4 to each call.
    for (const char* body : {R"({"jsonrpc":"2.0","id":null,"error":{"code":4,"message":"No Resources"}})",
                             R"([{"jsonrpc":"2.0","id":null,"error":{"code":4,"message":"No Resources"}}])"}) {
        SCOPED_TRACE(body);
        ScriptedTransport transport([body](const json&) { return Body(body); });
        JsonRpcSession session(transport, trace, deadline);
        const std::vector<JsonRpcReply> replies = session.Call({{"A.One", json()}, {"A.Two", json()}});
        for (const JsonRpcReply& reply : replies) {
            EXPECT_EQ(reply.errorCode, 4);
            ASSERT_TRUE(reply.failure);
            EXPECT_EQ(reply.failure->kind, ControllerFailureKind::RefusedByController);
        }
    }
}

TEST_F(SessionFixture, ATransportFailureFailsTheCallsAndNoFurtherPostIsSent) {
    // The three failures to set up a connection share one kind, while a timeout keeps its own. An
    // answer that is too large counts as malformed, yet it ends the session like the others,
    // unlike a malformed body that arrived whole.
    const std::vector<std::pair<WebPostStatus, ControllerFailureKind>> cases = {
        {WebPostStatus::ConnectFailed, ControllerFailureKind::NotConnected},
        {WebPostStatus::CertificateRefused, ControllerFailureKind::NotConnected},
        {WebPostStatus::TlsFailed, ControllerFailureKind::NotConnected},
        {WebPostStatus::TimedOut, ControllerFailureKind::TimedOut},
        {WebPostStatus::AnswerTooLarge, ControllerFailureKind::MalformedAnswer},
    };
    for (const auto& [status, kind] : cases) {
        ScriptedTransport transport([status = status](const json&) {
            WebPostResult result;
            result.status = status;
            // The same text goes with each status, because the test only checks that the
            // transport's words reach errorText.
            result.failureText = "certificate fingerprint AA:BB is not the pinned one";
            return result;
        });
        JsonRpcSession session(transport, trace, deadline);
        const std::vector<JsonRpcReply> replies = session.Call({{"A.One", json()}});
        ASSERT_TRUE(replies[0].failure);
        EXPECT_EQ(replies[0].failure->kind, kind);
        EXPECT_NE(replies[0].failure->errorText.find("is not the pinned one"), std::string::npos);
        EXPECT_FALSE(session.Connected());
        // After the failure this call must return without reaching the transport, so the count of
        // bodies stays at 1.
        session.Call({{"A.Two", json()}});
        EXPECT_EQ(transport.bodies.size(), 1u);
    }
}

// A status such as 413 shows that the server was reached and did answer, so later calls may still
// be sent. There is no body to judge, and the problem text is made from the number.
TEST_F(SessionFixture, AnHttpStatusFailsThePostButKeepsTheConnection) {
    ScriptedTransport transport([](const json&) {
        WebPostResult result;
        result.status = WebPostStatus::HttpStatus;
        result.httpStatus = 413;
        return result;
    });
    JsonRpcSession session(transport, trace, deadline);
    const std::vector<JsonRpcReply> replies = session.Call({{"A.One", json()}});
    ASSERT_TRUE(replies[0].failure);
    EXPECT_EQ(replies[0].failure->problemText, "HTTP status 413");
    EXPECT_TRUE(session.Connected());
}

// Stands outside the fixture because it needs a trace that is really started, and closed before
// the file is read.
TEST(SessionTrace, PasswordAndTokenNeverReachTheTraceButTheTokenGoesInTheHeader) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "jsonrpc_session_trace";
    std::filesystem::create_directories(dir);
    const std::string token = "G8ejtdxTZ6fz8AIuwDG.tWf+6Cou";
    {
        TraceLog trace;
        // The trace's file name follows from the "Profiler.Prf" in this text: it is read below as
        // Profiler.Trc.
        ASSERT_TRUE(trace.StartTrace(dir.string(), "vondrik Profiler.Prf"));
        Deadline deadline;
        // The answers carry fixed ids, so the login has to be the first call of the session and
        // the ping the second.
        ScriptedTransport transport([&token](const json& request) {
            const std::string method = request[0]["method"];
            if (method == "Api.Login") {
                return Body(R"([{"jsonrpc":"2.0","id":1,"result":{"token":")" + token +
                            R"(","web_application_cookie":"N.e2CWV+CAB8mx+q7bi9v0dIEyYX"}}])");
            }
            // A server that repeats the token somewhere: still masked.
            return Body(R"([{"jsonrpc":"2.0","id":2,"result":"echo )" + token + R"("}])");
        });
        JsonRpcSession session(transport, trace, deadline);
        // Has to come before the login, whose request contains the password and would otherwise be
        // traced as it is.
        session.MaskInTrace("s3cret-pw");
        const JsonRpcReply login = session.CallAlone({"Api.Login", {{"user", "monitor"}, {"password", "s3cret-pw"}}});
        ASSERT_TRUE(login.result);
        // The token arrives inside the login answer, before it can be set here, so the session has
        // to mask it in that answer without being told.
        session.SetToken((*login.result)["token"]);
        session.CallAlone({"Api.Ping", json()});
        // The login goes out with an empty token; only calls made after SetToken carry it.
        EXPECT_EQ(transport.tokens[0], "");
        EXPECT_EQ(transport.tokens[1], token);
        // The request itself carries the password to the controller.
        EXPECT_NE(transport.bodies[0].find("s3cret-pw"), std::string::npos);
        // Closed here so that the file is complete before it is read back below.
        trace.CloseTrace();
    }
    std::string traced;
    {
        // Closed before the folder is removed: Windows removes no open file.
        std::ifstream in(dir / "Profiler.Trc", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        traced = text.str();
    }
    // These two finds prove that the login was traced at all; without them an empty trace would
    // pass the checks for missing secrets.
    EXPECT_NE(traced.find("Api.Login"), std::string::npos);
    EXPECT_NE(traced.find("monitor"), std::string::npos);
    EXPECT_EQ(traced.find("s3cret-pw"), std::string::npos);
    EXPECT_EQ(traced.find(token), std::string::npos);
    // The test never names the cookie to the session, so masking it has to come from the login
    // answer itself.
    EXPECT_EQ(traced.find("N.e2CWV+CAB8mx+q7bi9v0dIEyYX"), std::string::npos);
    EXPECT_NE(traced.find("(masked)"), std::string::npos);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vondrik
