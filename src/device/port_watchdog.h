// A port's watchdog as the port's waits judge it: on the port's own clock,
// where the port waits, so that a wait reaching the deadline ends the run as
// a time-out whatever the machine's load.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace kv {

class PortWatchdog {
  public:
    virtual ~PortWatchdog() = default;
    // The armed deadline on the port's clock; nothing when not armed.
    virtual std::optional<std::int64_t> DueMs() = 0;
    // A wait reached the deadline: the run is cut off as a time-out.
    virtual void Expire() = 0;
};

// Waits `ms` milliseconds on `clock`; false when `cancel` (may be null) is
// raised before or during the wait. When `watchdog` (may be null) is armed
// and the wait would reach its deadline, the wait ends at the deadline, the
// watchdog expires and the result is false.
bool WatchedWait(platform::Clock& clock, std::int64_t ms, const std::atomic<bool>* cancel,
                 PortWatchdog* watchdog);

}  // namespace kv
