// The handler std::terminate calls: abort, as the C++ runtime's own does,
// without its message. The runtime's handler names the exception's type and
// so links in the runtime's demangler (a sixth of the program's code, paged
// in at no run). A run never gets here: the entry point catches every
// exception (run/run_sequence.cpp). Defining the runtime's handler variable
// keeps its default, and with it the demangler, out of the program.
#include <cstdlib>
#include <exception>

namespace {

[[noreturn]] void AbortRun() noexcept { std::abort(); }

}  // namespace

namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = AbortRun;
}  // namespace __cxxabiv1
