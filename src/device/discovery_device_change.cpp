/*
 * Turns platform device-change notifications into a delayed USB rescan. The platform callback only
 * queues events under a mutex. Pump, called from the owner's loop, drains the queue, feeds each
 * event to OnDeviceChange and, once the deadline set by StartTimer has passed, disarms it and runs
 * EnumUSBDevice. An interface arriving or being removed while no run is active disables Start and
 * restarts the deadline, so a burst of events ends in one rescan.
 */
#include "device/discovery_device_change.h"

#include "device/debug_log.h"
#include "device/enum_usb_device.h"
#include "platform/platform.h"

namespace kv {

DeviceChangeMonitor::DeviceChangeMonitor(DiscoverySession& session)
    : session_(session), posted_(std::make_shared<Posted>()) {}

DeviceChangeMonitor::~DeviceChangeMonitor() {
    if (registered_) {
        if (platform::Discovery* discovery = session_.device.backend().discovery()) {
            discovery->UnregisterDeviceChanges();
        }
    }
}

bool DeviceChangeMonitor::RegisterForDeviceChanges() {
    platform::Discovery* discovery = session_.device.backend().discovery();
    if (discovery == nullptr) {
        return false;
    }
    // The queue outlives the monitor for a notification already under way.
    std::shared_ptr<Posted> posted = posted_;
    registered_ =
        discovery->RegisterDeviceChanges([posted](const platform::DeviceChangeEvent& event) {
            std::lock_guard<std::mutex> hold(posted->mutex);
            posted->events.push_back(event);
        });
    return registered_;
}

void DeviceChangeMonitor::StartTimer(std::int64_t intervalMs) {
    armed_ = true;
    dueMs_ = session_.device.backend().clock().NowMs() + intervalMs;
}

void DeviceChangeMonitor::KillTimer() {
    armed_ = false;
}

void DeviceChangeMonitor::OnDeviceChange(std::uint32_t event, std::uint32_t deviceType) {
    OutputDbgMsg(session_.device, "DeviceChange in \r\n");
    DiscoveryWindow& window = session_.window;
    const bool plugEvent =
        event == platform::kDeviceArrival || event == platform::kDeviceRemoveComplete;
    // Other events, other device types, and any event during a run only log the in and out lines.
    if (plugEvent && deviceType == platform::kDeviceTypeInterface && !window.RunInProgress()) {
        window.SetStartEnabled(false);
        KillTimer();
        if (event == platform::kDeviceArrival) {
            OutputDbgMsg(session_.device, "Normal Plug-in event captured\r\n");
            StartTimer(kArrivalRescanDelayMs);
        } else {
            OutputDbgMsg(session_.device, "Normal Unplug event captured\r\n");
            // With auto-detect off, a removal leaves the timer disarmed, so no rescan follows from
            // it.
            if (window.AutoDetectEnabled()) {
                StartTimer(kRemovalRescanDelayMs);
            } else {
                OutputDbgMsg(session_.device, "DeviceChange by FlashAutoDetectBtn \r\n");
            }
        }
    }
    OutputDbgMsg(session_.device, "DeviceChange out \r\n");
}

bool DeviceChangeMonitor::Pump() {
    std::deque<platform::DeviceChangeEvent> events;
    {
        std::lock_guard<std::mutex> hold(posted_->mutex);
        // Swapping the deque out keeps the lock short, so the callback never waits on
        // OnDeviceChange or the rescan.
        events.swap(posted_->events);
    }
    for (const platform::DeviceChangeEvent& e : events) {
        OnDeviceChange(e.event, e.deviceType);
    }
    // Returns true only on the pass that runs the rescan.
    if (!armed_ || session_.device.backend().clock().NowMs() < dueMs_) {
        return false;
    }
    KillTimer();
    EnumUSBDevice(session_);
    session_.window.FocusStart();
    return true;
}

}  // namespace kv
