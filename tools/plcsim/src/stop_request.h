// How the program learns that it should stop: SIGINT or SIGTERM on POSIX
// systems, Ctrl+C, Ctrl+Break or the console closing on Windows. The only
// place of the program that knows either.
#ifndef PLCSIM_STOP_REQUEST_H
#define PLCSIM_STOP_REQUEST_H

#include <string>

namespace plcsim {

// Call before any thread starts: on POSIX systems the stop signals are blocked
// in every thread so that only WaitForStopRequest receives them.
void PrepareForStopRequest();

// Blocks until a stop is requested; returns what requested it, for the log.
std::string WaitForStopRequest();

}  // namespace plcsim

#endif
