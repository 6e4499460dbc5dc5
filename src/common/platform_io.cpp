#include "common/platform_io.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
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

#else

namespace {

// A process started with standard output closed would otherwise hand its
// descriptor to the trace file, and the document would land in the trace.
// Occupying the closed descriptors with a read-only /dev/null keeps them
// apart: writes to them still fail, as writes to a closed output should.
void OccupyClosedStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1) continue;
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
}

#endif

}  // namespace vondrik
