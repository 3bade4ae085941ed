/*
 * Implements the watched wait: a raised cancel flag fails at once, and a wait that would reach an
 * armed watchdog's deadline is cut at that deadline and expires the watchdog. Any other wait is a
 * plain cancellable sleep.
 */
#include "device/port_watchdog.h"

namespace kv {

bool WatchedWait(platform::Clock& clock, std::int64_t ms, const std::atomic<bool>* cancel,
                 PortWatchdog* watchdog) {
    if (cancel != nullptr && cancel->load()) {
        return false;
    }
    if (ms <= 0) {
        return true;
    }
    if (watchdog != nullptr) {
        if (const std::optional<std::int64_t> due = watchdog->DueMs()) {
            const std::int64_t left = *due - clock.NowMs();
            // For example, with due 5000, now 4200 and ms 1000, left is 800 ≤ 1000, so the wait
            // sleeps 800, expires the watchdog and returns false.
            if (left <= ms) {
                if (left > 0 && !clock.SleepMs(left, cancel)) {
                    return false;
                }
                watchdog->Expire();
                return false;
            }
        }
    }
    return clock.SleepMs(ms, cancel);
}

}  // namespace kv
