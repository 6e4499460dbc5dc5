#include "run/web_module_loader.h"

#include <climits>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "common/file_system.h"
#include "common/windows_text.h"

#ifndef VONDRIK_WEB_MODULE_INSTALLED_DIRECTORY
#define VONDRIK_WEB_MODULE_INSTALLED_DIRECTORY "../lib/vondrik"
#endif

namespace vondrik {

namespace {

#ifdef _WIN32

// The directory of the running program, as the system loaded it.
std::wstring ProgramDirectory() {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return L"";
    const std::wstring program(path.data(), length);
    const std::size_t slash = program.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"" : program.substr(0, slash);
}

// The module by its full path beside the program; the DLLs it needs (all
// Windows' own) from the system's folder alone, never from the program's
// or the current folder. Windows before the search flags (Windows 7 without
// KB2533623) refuses them; the module's folder is then searched first.
HMODULE LoadModuleFile(const std::wstring& path) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
        module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return module;
}

#else

// The directory of the running program, as the kernel knows it.
std::string ProgramDirectory() {
    std::vector<char> path(PATH_MAX + 1);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return "";
    const std::string program(path.data(), static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? "" : program.substr(0, slash);
}

// Relative to the program's directory: the installed tree's, then the
// build tree's place.
std::vector<std::string> ModuleCandidates(const std::string& programDirectory) {
    return {programDirectory + "/" + VONDRIK_WEB_MODULE_INSTALLED_DIRECTORY + "/" + kWebModuleFileName,
            programDirectory + "/lib/vondrik/" + kWebModuleFileName};
}

#endif

}  // namespace

const WebModule* LoadWebModule(std::string& problem) {
#ifdef _WIN32
    const std::wstring programDirectory = ProgramDirectory();
    if (programDirectory.empty()) {
        problem = "the web route's module cannot be found: the program's directory is not known";
        return nullptr;
    }
    const std::wstring path = programDirectory + L"\\" + WideText(kWebModuleFileName);
    const std::string shown = Utf8Text(path);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        problem = "the web route's module " + std::string(kWebModuleFileName) +
                  " is not installed beside the program (" + shown + ")";
        return nullptr;
    }
    // Kept loaded until the process ends: the controller it made is used to
    // the run's end.
    HMODULE module = LoadModuleFile(path);
    if (module == nullptr) {
        problem = "the web route's module " + shown + " cannot be loaded: " + WindowsErrorText(GetLastError());
        return nullptr;
    }
    const auto entry =
        reinterpret_cast<WebModuleEntry>(reinterpret_cast<void*>(GetProcAddress(module, kWebModuleEntry)));
    const WebModule* table = entry != nullptr ? entry() : nullptr;
    if (table == nullptr || table->version != kWebModuleVersion || table->open == nullptr ||
        table->showCertificate == nullptr) {
        problem = "the web route's module " + shown + " is of another build of the sensor";
        return nullptr;
    }
    return table;
#else
    const std::string programDirectory = ProgramDirectory();
    if (programDirectory.empty()) {
        problem = "the web route's module cannot be found: the program's directory is not known";
        return nullptr;
    }
    const std::vector<std::string> candidates = ModuleCandidates(programDirectory);
    for (const std::string& candidate : candidates) {
        if (!RegularFileExists(candidate)) continue;
        // Kept loaded until the process ends: the controller it made is
        // used to the run's end.
        void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* reason = dlerror();
            problem = "the web route's module " + candidate + " cannot be loaded: " + (reason ? reason : "unknown");
            return nullptr;
        }
        const auto entry = reinterpret_cast<WebModuleEntry>(dlsym(module, kWebModuleEntry));
        const WebModule* table = entry != nullptr ? entry() : nullptr;
        if (table == nullptr || table->version != kWebModuleVersion || table->open == nullptr ||
            table->showCertificate == nullptr) {
            problem = "the web route's module " + candidate + " is of another build of the sensor";
            return nullptr;
        }
        return table;
    }
    problem = "the web route's module " + std::string(kWebModuleFileName) + " is not installed beside the program (" +
              (candidates.empty() ? programDirectory : candidates.front()) + ")";
    return nullptr;
#endif
}

}  // namespace vondrik
