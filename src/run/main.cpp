#include <csignal>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "run/run_sequence.h"

namespace {

// A process started with standard output closed would otherwise hand its
// descriptor to the trace file, and the document would land in the trace.
// Occupying the closed descriptors with a read-only /dev/null keeps them
// apart: writes to them still fail, as writes to a closed output should.
void OccupyClosedStandardDescriptors() {
#ifndef _WIN32
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1) continue;
    const int opened = open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
#endif
}

}  // namespace

int main(int argc, char** argv) {
  OccupyClosedStandardDescriptors();
#ifdef SIGPIPE
  // A closed pipe on standard output must fail the write (exit code 1), not
  // end the process by a signal.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return vondrik::Main(arguments);
}
