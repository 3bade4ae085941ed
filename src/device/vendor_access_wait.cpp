/*
 * Per-port registries of cancellation flags and watchdogs, held as arrays of atomics so that any
 * port's thread can register and read them without a lock, plus one station-wide keep-waiting
 * limit. PortWait looks up both entries for its port and hands them, with the port's platform
 * clock, to WatchedWait. A port index outside the range gets neither, and its waits are judged by
 * the clock alone.
 */
#include "device/vendor_access_wait.h"

#include <array>

#include "device/port_device.h"
#include "platform/platform.h"

namespace kv {
namespace {

std::array<std::atomic<const std::atomic<bool>*>, kPortDeviceCount>& CancelFlags() {
    // Allocated once and never deleted, so the array is never destroyed during static teardown
    // while a wait may still read it.
    static auto* const flags =
        new std::array<std::atomic<const std::atomic<bool>*>, kPortDeviceCount>();
    return *flags;
}

std::array<std::atomic<PortWatchdog*>, kPortDeviceCount>& Watchdogs() {
    static auto* const watchdogs = new std::array<std::atomic<PortWatchdog*>, kPortDeviceCount>();
    return *watchdogs;
}

std::atomic<std::int64_t> g_keepWaitingLimitMs{kDefaultKeepWaitingLimitMs};

// nullptr both for an index outside the range and for a port with no registered flag.
const std::atomic<bool>* FlagOf(int port) {
    if (!IsPortIndex(port)) {
        return nullptr;
    }
    return CancelFlags()[static_cast<std::size_t>(port)].load();
}

}  // namespace

void SetPortCancelFlag(int port, const std::atomic<bool>* flag) {
    if (IsPortIndex(port)) {
        CancelFlags()[static_cast<std::size_t>(port)].store(flag);
    }
}

void SetPortWatchdog(int port, PortWatchdog* watchdog) {
    if (IsPortIndex(port)) {
        Watchdogs()[static_cast<std::size_t>(port)].store(watchdog);
    }
}

bool PortCancelled(int port) {
    const std::atomic<bool>* flag = FlagOf(port);
    // A port with no registered flag never counts as cancelled.
    return flag != nullptr && flag->load();
}

bool PortWait(int port, std::int64_t ms) {
    PortWatchdog* watchdog =
        IsPortIndex(port) ? Watchdogs()[static_cast<std::size_t>(port)].load() : nullptr;
    return WatchedWait(platform::Current().portClock(port), ms, FlagOf(port), watchdog);
}

void SetKeepWaitingLimitMs(std::int64_t ms) {
    // Zero or a negative value stores the default, so the limit stays positive.
    g_keepWaitingLimitMs.store(ms > 0 ? ms : kDefaultKeepWaitingLimitMs);
}

std::int64_t KeepWaitingLimitMs() {
    return g_keepWaitingLimitMs.load();
}

}  // namespace kv
