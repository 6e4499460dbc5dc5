/*
 * Moves whole files in and out of strings and takes the time stamps off trace text. Files are
 * opened in binary mode so that CR LF and NUL bytes arrive as they are on every platform.
 * StripTraceTimes is strict: one malformed line makes the whole result empty, so a test that
 * compares it checks the stamps as well.
 */
#include "files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vondrik::test {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "hh:mm:ss " with hours below 24 and minutes and seconds below 60.
bool HasTimeStamp(std::string_view line) {
    // Must come first: the checks below read up to index 8.
    if (line.size() < 9) return false;
    for (const std::size_t digit : {0u, 1u, 3u, 4u, 6u, 7u}) {
        if (!IsDigit(line[digit])) return false;
    }
    if (line[2] != ':' || line[5] != ':' || line[8] != ' ') return false;
    const int hours = (line[0] - '0') * 10 + (line[1] - '0');
    // With digits already assured, the tens digit alone keeps minutes and seconds below 60:
    // "23:59:59 " passes, "23:60:00 " and "24:00:00 " do not.
    return hours < 24 && line[3] < '6' && line[6] < '6';
}

}  // namespace

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::string> StripTraceTimes(std::string_view trace) {
    std::string stripped;
    // An empty trace skips the loop and gives an empty string, which is different from nothing.
    while (!trace.empty()) {
        const std::size_t end = trace.find("\r\n");
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = trace.substr(0, end);
        if (!HasTimeStamp(line)) return std::nullopt;
        stripped.append(line.substr(9));
        stripped.append("\r\n");
        trace.remove_prefix(end + 2);
    }
    return stripped;
}

}  // namespace vondrik::test
