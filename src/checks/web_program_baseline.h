// The program baseline of the web route: the code blocks the controller
// listed (PlcProgram.Browse) when someone last accepted its program, kept
// per profile in "<profile stem>-https.Program.Baseline":
//
//   format=1
//   # Program baseline of vondrik --program over the web route: the code blocks changes are compared with.
//   recorded=2026-12-15 10:41:53
//   recorded-for=Press3.Prf (https)
//   code-blocks=ob:1:Main fb:1:Conveyor fc:14325: sfc:65509:COPY_HW
//   block-count=4
//
// Each block as type, number and name (blank, "\" and control characters
// written as "\xHH"), sorted; block-count guards against a cut line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/baseline_file.h"
#include "plc/web/web_readings.h"

namespace vondrik {

struct WebProgramBaseline {
    std::string recorded;
    std::optional<std::string> recordedFor;
    // Sorted by type and number.
    std::vector<WebCodeBlock> blocks;
    // The count the file states, which must be the number of blocks.
    std::size_t blockCount = 0;

    bool operator==(const WebProgramBaseline&) const = default;
};

std::string FormatWebProgramBaseline(const WebProgramBaseline& baseline);
std::optional<WebProgramBaseline> ParseWebProgramBaseline(std::string_view text, std::string& problem);
ParsedKeptFile<WebProgramBaseline> ReadWebProgramBaselineFile(const std::string& path);

// The blocks sorted by type and number, each (type, number) once.
std::vector<WebCodeBlock> SortedCodeBlocks(std::vector<WebCodeBlock> blocks);

struct WebProgramComparison {
    std::vector<WebCodeBlock> added;
    std::vector<WebCodeBlock> removed;
    // The same type and number under another name: before, after.
    std::vector<std::pair<WebCodeBlock, WebCodeBlock>> renamed;

    bool Empty() const { return added.empty() && removed.empty() && renamed.empty(); }
};

WebProgramComparison CompareCodeBlocks(const std::vector<WebCodeBlock>& before, const std::vector<WebCodeBlock>& after);

// "FC 14325", "OB 1 (Main)".
std::string CodeBlockName(const WebCodeBlock& block);

}  // namespace vondrik
