// The waits of the vendor access layer and of loader-mode handling: every
// wait runs on the drive's clock and ends early when the drive's run is cut
// off (watchdog expiry, stop button). The drive's watchdog is judged here, on
// the same clock the wait runs on, so that a wait reaching the deadline ends
// the run as a time-out whatever the machine's load.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/device_context.h"
#include "device/port_drive.h"
#include "device/port_watchdog.h"

namespace kv {

// The watchdog the drive's waits judge; nullptr removes it. It must outlive
// its registration.
inline void SetPortWatchdog(PortDrive& port, PortWatchdog* watchdog) {
    port.SetWatchdog(watchdog);
}
// The flag that cuts a drive's waits short (the run guard's cancellation
// flag); nullptr removes it. The flag must outlive its registration.
inline void SetPortCancelFlag(PortDrive& port, const std::atomic<bool>* flag) {
    port.SetCancelFlag(flag);
}
// True when the drive's registered flag is raised.
inline bool PortCancelled(const PortDrive& port) {
    return port.Cancelled();
}
// Waits `ms` milliseconds on the drive's clock; false when the drive was cut
// off before or during the wait. A wait that would pass the drive's armed
// watchdog deadline waits up to the deadline only, expires the watchdog and
// gives false.
inline bool PortWait(PortDrive& port, std::int64_t ms) {
    return port.Wait(ms);
}

}  // namespace kv
