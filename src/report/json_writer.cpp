#include "report/json_writer.h"

#include <nlohmann/json.hpp>

#include <string>
#include <variant>
#include <vector>

#include "common/integer_conversion.h"
#include "common/text.h"
#include "common/utf8.h"
#include "common/version.h"

namespace vondrik {

namespace {

// Objects keep their keys in the order written: the channels stand in the
// order the check gave them, as in every other dialect.
using Json = nlohmann::ordered_json;

// The document's layout; raised when a key changes meaning or goes away.
constexpr int kDocumentVersion = 1;

// A text as the document carries it: UTF-8 (a profile's or controller's text
// in Windows-1252 converted), without leading and trailing blanks. JSON's
// escapes take care of quotes and control characters.
std::string Text(std::string_view text) { return Trim(AsUtf8(text)); }

std::string_view StateKey(PluginState state) {
    switch (state) {
        case PluginState::Ok: return "ok";
        case PluginState::Warning: return "warning";
        case PluginState::Critical: return "critical";
        case PluginState::Unknown: break;
    }
    return "unknown";
}

// A value that is an integer is a JSON number, which collectors store as
// one; any other stays the text the check gave.
Json ValueOf(std::string_view value) {
    if (const std::optional<long> number = NumberOf<long>(value)) return *number;
    return Text(value);
}

Json Optional(const std::optional<long>& value) { return value ? Json(*value) : Json(nullptr); }

Json LimitsOf(const std::optional<ChannelLimits>& limits) {
    if (!limits) return nullptr;
    Json object;
    // The error's bounds as limits state them: an admin's critical range
    // (-c) in place of the fixed ones.
    object["min_error"] = Optional(limits->StatedMinError());
    object["max_error"] = Optional(limits->StatedMaxError());
    object["lowest"] = limits->lowest;
    object["highest"] = Optional(limits->highest);
    object["message"] = Text(limits->message);
    object["reason"] = Text(limits->reason.empty() ? limits->message : limits->reason);
    // An admin's warning range (-w), where one was given.
    if (limits->warning && !limits->warning->inside) {
        object["min_warning"] = Optional(limits->warning->low);
        object["max_warning"] = Optional(limits->warning->high);
        object["warning_message"] = Text(limits->warningMessage);
    }
    return object;
}

Json ControllerOf(const std::optional<ControllerIdentity>& controller) {
    if (!controller) return nullptr;
    Json object;
    object["address"] = Text(controller->address);
    object["type"] = Text(controller->type);
    object["rack"] = controller->rack ? Json(*controller->rack) : Json(nullptr);
    object["slot"] = controller->slot ? Json(*controller->slot) : Json(nullptr);
    object["description"] = Text(controller->description);
    object["order_number"] = controller->orderNumber ? Json(Text(*controller->orderNumber)) : Json(nullptr);
    return object;
}

// A finding's value as JSON: texts in UTF-8 as every text of the document.
Json FieldValueOf(const FindingValue& value) {
    struct Visitor {
        Json operator()(std::monostate) const { return nullptr; }
        Json operator()(const std::string& text) const { return Text(text); }
        Json operator()(std::int64_t number) const { return number; }
        Json operator()(bool yes) const { return yes; }
        Json operator()(const std::vector<FindingChange>& changes) const {
            Json list = Json::array();
            for (const FindingChange& change : changes) {
                list.push_back({{"what", Text(change.what)}, {"from", Text(change.from)}, {"to", Text(change.to)}});
            }
            return list;
        }
        Json operator()(const std::vector<std::string>& texts) const {
            Json list = Json::array();
            for (const std::string& text : texts) list.push_back(Text(text));
            return list;
        }
    };
    return std::visit(Visitor{}, value);
}

// The kind and the line first, then the kind's fields in their order.
Json FindingOf(const Finding& finding) {
    Json object;
    object["kind"] = std::string(finding.kind);
    object["text"] = Text(finding.text);
    for (const FindingField& field : finding.fields) object[std::string(field.key)] = FieldValueOf(field.value);
    return object;
}

class JsonWriter final : public DialectWriter {
public:
    explicit JsonWriter(DocumentOutput& output) : output_(output) {}

    void Subject(const RunSubject& subject) override { subject_ = subject; }
    void StandaloneError(std::string_view text) override { Error(text); }
    void RejectedOption(std::string_view text) override { Error(text); }
    void FailedTraceStart(std::string_view text) override { Error(text); }
    void Header() override {}
    void Channel(const vondrik::Channel& channel, const ChannelMarks& marks) override;
    // The collector's user reads no trace: the message names what the run
    // tried, and so does the error entry, apart.
    void ConnectionError(std::string_view text, std::string_view tried) override {
        Json entry = ErrorObject(text);
        entry["tried"] = Text(tried);
        errors_.push_back(std::move(entry));
        message_ = Text(text) + " (tried " + Text(tried) + ")";
    }
    void Finding(const vondrik::Finding& finding) override { findings_.push_back(FindingOf(finding)); }
    void Reason(std::string_view text) override { AddReason(text); }
    void ErrorEntry(std::string_view text) override { Error(text); }
    // An error entry with its short form; the reading stands, so the
    // closing message still comes, and names the problem after it.
    bool FileProblem(std::string_view text, std::string_view reason) override {
        Json entry = ErrorObject(text);
        entry["reason"] = Text(reason);
        errors_.push_back(std::move(entry));
        fileProblems_.emplace_back(text, reason);
        return false;
    }
    void ClosingError(std::string_view text) override { Error(text); }
    void Message(const ClosingText& message) override {
        message_ = Text(message.text);
        for (const auto& [text, reason] : fileProblems_) message_ += " - " + Text(text);
    }
    void Footer() override {}
    int Finish(PluginState state, int) override;
    std::optional<int> AfterUncaughtFailure(std::string_view message, PluginState state) override {
        // A failure while writing the document itself: it is not tried again.
        if (written_) return std::nullopt;
        Error(message);
        return Finish(state, 1);
    }

private:
    static Json ErrorObject(std::string_view text) { return Json{{"text", Text(text)}}; }

    // The last error given is the message, as in the plugin line.
    void Error(std::string_view text) {
        errors_.push_back(ErrorObject(text));
        message_ = Text(text);
    }
    void AddReason(std::string_view reason) {
        const std::string text = Text(reason);
        for (const std::string& known : reasons_) {
            if (known == text) return;
        }
        reasons_.push_back(text);
    }
    // The channel's key: its label; one already taken (no check gives two
    // channels one label) gets its number, so that no channel overwrites
    // another.
    std::string KeyOf(const vondrik::Channel& channel, int number) const {
        const std::string key = Text(channel.label.empty() ? channel.name : channel.label);
        return channels_.contains(key) ? key + "_" + std::to_string(number) : key;
    }

    DocumentOutput& output_;
    RunSubject subject_;
    std::string message_;
    std::vector<std::string> reasons_;
    Json channels_ = Json::object();
    Json findings_ = Json::array();
    Json errors_ = Json::array();
    std::vector<std::pair<std::string, std::string>> fileProblems_;
    bool written_ = false;
};

void JsonWriter::Channel(const vondrik::Channel& channel, const ChannelMarks& marks) {
    Json object;
    object["name"] = Text(channel.name);
    object["value"] = ValueOf(channel.value);
    object["unit"] = channel.unit.empty() ? Json(nullptr) : Json(Text(channel.unit));
    object["limits"] = LimitsOf(channel.limits);
    object["broken"] = marks.broken;
    object["warning"] = marks.warning;
    if (marks.broken) AddReason(channel.limits->reason.empty() ? channel.limits->message : channel.limits->reason);
    if (marks.warned) {
        AddReason(channel.limits->warningReason.empty() ? channel.limits->warningMessage
                                                        : channel.limits->warningReason);
    }
    channels_[KeyOf(channel, marks.number)] = std::move(object);
}

int JsonWriter::Finish(PluginState state, int) {
    for (const auto& [text, reason] : fileProblems_) AddReason(reason);
    fileProblems_.clear();
    Json document;
    document["document_version"] = kDocumentVersion;
    document["sensor"] = {{"name", "vondrik"}, {"version", std::string(kProgramVersion)}};
    document["check"] = subject_.check.empty() ? Json(nullptr) : Json(subject_.check);
    document["controller"] = ControllerOf(subject_.controller);
    document["state"] = StateKey(state);
    document["state_code"] = PluginExitCode(state);
    document["message"] = message_;
    // As the plugin line names them: reasons for a state other than ok.
    document["reasons"] = state == PluginState::Ok ? std::vector<std::string>() : reasons_;
    document["channels"] = channels_;
    document["findings"] = findings_;
    document["errors"] = errors_;
    written_ = true;
    output_.Text(document.dump() + "\n");
    output_.Flush();
    return 0;
}

}  // namespace

std::unique_ptr<DialectWriter> MakeJsonWriter(DocumentOutput& output) { return std::make_unique<JsonWriter>(output); }

}  // namespace vondrik
