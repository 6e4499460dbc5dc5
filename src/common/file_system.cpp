#include "common/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <system_error>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
#endif

#include "common/uncaught_failure.h"

namespace vondrik {

#ifdef _WIN32

namespace {

// The C runtime and std::filesystem take narrow texts in the ANSI code page;
// every path of the sensor is UTF-8, so each goes to the system as wide text.
std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr,
                        nullptr);
    return narrow;
}

std::filesystem::path SystemPath(const std::string& path) { return std::filesystem::path(Wide(path)); }

}  // namespace

std::string CurrentDirectory() {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    if (error) throw UncaughtFailure("cannot determine the current directory: " + error.message());
    return Utf8(directory.wstring());
}

std::optional<std::string> ChangeDirectory(const std::string& path) {
    std::error_code error;
    std::filesystem::current_path(SystemPath(path), error);
    if (error) return error.message();
    return std::nullopt;
}

bool RegularFileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(SystemPath(path), error);
}

bool NothingAtPath(const std::string& path) {
    std::error_code error;
    return !std::filesystem::exists(SystemPath(path), error) && !error;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

std::optional<std::string> RenameReplacing(const std::string& from, const std::string& to) {
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return std::nullopt;
    }
    return "error " + std::to_string(GetLastError());
}

void RemoveFileQuietly(const std::string& path) { _wremove(Wide(path).c_str()); }

#else

// The system calls themselves: std::filesystem would bring its path
// conversions and most of the C++ runtime's locale code into every start of
// the program, for a few questions.

std::string CurrentDirectory() {
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            throw UncaughtFailure("cannot determine the current directory: " + std::string(std::strerror(errno)));
        }
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::optional<std::string> ChangeDirectory(const std::string& path) {
    if (chdir(path.c_str()) == 0) return std::nullopt;
    return std::string(std::strerror(errno));
}

bool RegularFileExists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool NothingAtPath(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::optional<std::string> RenameReplacing(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
    return std::string(std::strerror(errno));
}

void RemoveFileQuietly(const std::string& path) { std::remove(path.c_str()); }

#endif

}  // namespace vondrik
