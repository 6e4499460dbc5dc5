/*
 * Hands a finished check result to the writer in one fixed sequence, and leaves out the closing
 * message once the writer's error flag is set.
 */
#include "run/result_writing.h"

namespace vondrik {

void WriteCheckResult(ResultWriter& writer, const CheckResult& result) {
    if (result.orderNumber) writer.WriteOrderNumber(*result.orderNumber);
    for (const CheckError& error : result.errors) writer.WriteErrorEntry(error.text);
    for (const CheckResult::FileProblem& problem : result.fileProblems) {
        writer.WriteFileProblem(problem.text, problem.reason);
    }
    // Has to come before the channel loop, because the mark goes to the channel written next.
    if (result.comparisonNotMade) writer.WarnInNextChannel();
    for (const CheckChannel& channel : result.channels) writer.WriteChannel(channel);
    // Stands in only when the check gave no reason of its own.
    if (result.comparisonNotMade && result.notChecked.empty()) writer.WriteReason("comparison not made");
    for (const std::string& reason : result.notChecked) writer.WriteReason(reason);
    for (const Finding& finding : result.findings) writer.WriteFinding(finding);
    if (writer.ErrorFlag()) return;
    writer.WriteMessage(ClosingText{result.message, result.pluginMessage});
}

}  // namespace vondrik
