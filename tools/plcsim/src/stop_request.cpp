#include "stop_request.h"

#if defined(_WIN32)

#include <windows.h>

#include <condition_variable>
#include <mutex>

namespace plcsim {
namespace {

std::mutex stop_mutex;
std::condition_variable stop_requested;
DWORD stop_event = 0;
bool stopped = false;

// Runs on a thread of its own that Windows starts for the console event.
// Returning TRUE keeps the default handler from ending the process at once.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    std::lock_guard<std::mutex> lock(stop_mutex);
    stop_event = event;
    stopped = true;
    stop_requested.notify_all();
    return TRUE;
}

}  // namespace

void PrepareForStopRequest() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

std::string WaitForStopRequest() {
    std::unique_lock<std::mutex> lock(stop_mutex);
    stop_requested.wait(lock, [] { return stopped; });
    return "console event " + std::to_string(stop_event);
}

}  // namespace plcsim

#else

#include <pthread.h>
#include <signal.h>

namespace plcsim {
namespace {

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void PrepareForStopRequest() {
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

std::string WaitForStopRequest() {
    const sigset_t signals = StopSignals();
    int received = 0;
    sigwait(&signals, &received);
    return "signal " + std::to_string(received);
}

}  // namespace plcsim

#endif
