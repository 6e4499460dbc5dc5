#include "run/web_module_loader.h"

#include <climits>
#include <vector>

#ifndef _WIN32
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "common/file_system.h"

#ifndef VONDRIK_WEB_MODULE_INSTALLED_DIRECTORY
#define VONDRIK_WEB_MODULE_INSTALLED_DIRECTORY "../lib/vondrik"
#endif

namespace vondrik {

namespace {

#ifndef _WIN32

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
    problem = "the web route is not built for this system yet";
    return nullptr;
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
