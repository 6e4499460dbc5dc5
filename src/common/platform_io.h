// The start-up work that depends on the operating system: the only place that
// knows how the standard streams of a console program are set up on Windows
// and on POSIX systems.
#pragma once

#include <string>
#include <vector>

namespace vondrik {

// Makes standard output and standard error write bytes unchanged and keeps a
// failed write a reported failure, never a fatal signal:
// - Windows: both streams in binary mode. In text mode the C runtime turns
//   every LF into CR LF, so the CR LF line ends the sensor writes would come
//   out as CR CR LF.
// - POSIX: closed standard descriptors are occupied (so that the trace file
//   cannot take one of them) and SIGPIPE is ignored (a closed pipe then fails
//   the write instead of ending the process).
// Call once, first thing in main.
void PrepareStandardStreams();

// The program's arguments without the program name, as UTF-8 texts like
// every path the sensor builds: on Windows read from the wide command line
// (argv holds them in the ANSI code page), elsewhere argv as it is.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Ends the process at once with exitCode: no destructor, no exit handler and,
// on Windows, no library's detach code runs, so nothing more is written or
// sent. Flush what must go out first.
[[noreturn]] void EndProcessNow(int exitCode);

}  // namespace vondrik
