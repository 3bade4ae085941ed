#include "platform/stop_signal.h"

#include <signal.h>

#include <atomic>

namespace kv::platform {
namespace {

// A lock-free atomic is safe to write from a signal handler.
std::atomic<bool> gStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int) {
    gStopRequested.store(true);
}

}  // namespace

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // The handler is reset after the first delivery: a second signal ends the
    // process at once, for a station that does not come back from a stop.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool TakeStopSignal() {
    return gStopRequested.exchange(false);
}

bool StopSignalPending() {
    return gStopRequested.load();
}

}  // namespace kv::platform
