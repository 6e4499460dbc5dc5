#include "common/platform_io.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
// <windows.h> first: <shellapi.h> relies on its declarations.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#endif

namespace vondrik {

#ifdef _WIN32

namespace {

void SetBinaryMode(std::FILE* stream) {
    // A console program started without this stream has no descriptor for it;
    // writes to it then fail, as writes to a closed output should.
    const int descriptor = _fileno(stream);
    if (descriptor >= 0) _setmode(descriptor, _O_BINARY);
}

}  // namespace

void PrepareStandardStreams() {
    SetBinaryMode(stdout);
    SetBinaryMode(stderr);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> arguments;
    for (int index = 1; index < count; ++index) {
        const int length = WideCharToMultiByte(CP_UTF8, 0, wide[index], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(length > 0 ? static_cast<std::size_t>(length - 1) : 0, '\0');
        if (length > 1) WideCharToMultiByte(CP_UTF8, 0, wide[index], -1, argument.data(), length, nullptr, nullptr);
        arguments.push_back(std::move(argument));
    }
    LocalFree(wide);
    return arguments;
}

void EndProcessNow(int exitCode) {
    // ExitProcess (and so _Exit) would still run every DLL's detach code, in
    // which the client library's objects say goodbye to the controller.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
    std::_Exit(exitCode);
}

#else

namespace {

// A process started with standard output closed would otherwise hand its
// descriptor to the trace file, and the document would land in the trace.
// Occupying the closed descriptors with a read-only /dev/null keeps them
// apart: writes to them still fail, as writes to a closed output should.
// One poll looks at all three (a closed one shows as POLLNVAL; with no
// events asked for and no time-out it waits for nothing) instead of a system
// call for each; should it fail, each is asked on its own.
void OccupyClosedStandardDescriptors() {
    pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const bool looked = poll(standard, 3, 0) >= 0;
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        const bool closed = looked ? (standard[descriptor].revents & POLLNVAL) != 0 : fcntl(descriptor, F_GETFD) == -1;
        if (!closed) continue;
        const int opened = open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
}

}  // namespace

void PrepareStandardStreams() {
    OccupyClosedStandardDescriptors();
    std::signal(SIGPIPE, SIG_IGN);
    // The document's buffer, given before the first write: the C library
    // would otherwise allocate one and ask the system first what standard
    // output is (fstat, and whether it is a terminal). The document goes out
    // at the writer's flushes on a terminal too.
    static char documentBuffer[BUFSIZ];
    std::setvbuf(stdout, documentBuffer, _IOFBF, sizeof documentBuffer);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void EndProcessNow(int exitCode) { std::_Exit(exitCode); }

#endif

}  // namespace vondrik
