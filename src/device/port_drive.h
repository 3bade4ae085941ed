// The drive on one port as the procedures see it: its device path and bus
// path (read from the station's port table at each use, so a re-scan or a
// bus-path change is seen at once), its clock, its cancellation and the route
// its vendor blocks take. The station's device context owns one per port and
// hands them to the procedures; a drive converts to its port index for the
// per-port tables and the messages that number ports.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "device/port_device.h"
#include "device/vendor_route.h"

namespace kv {

namespace platform {
class Clock;
}

class DeviceContext;
class PortWatchdog;

inline constexpr std::size_t kLoaderSignatureSize = 16;

// The flash geometry the page loops of the vendor access layer work with.
struct VaFlashGeometry {
    std::uint8_t Channels = 0;        // 1..8; 0 = not set (page loops fail, nothing sent)
    std::uint8_t SectorsPerPage = 0;  // spp; 0 = not set
    // The access-mode byte: option byte 10 of the loader-information read,
    // and with value 3 its last option byte becomes spp instead of 4.
    std::uint8_t AccessMode = 0;
    // The first 16 bytes of page 0 of a code block that holds the loader.
    std::uint8_t LoaderSignature[kLoaderSignatureSize] = {};
};

class PortDrive {
  public:
    PortDrive();
    PortDrive(const PortDrive&) = delete;
    PortDrive& operator=(const PortDrive&) = delete;

    // Done once by the owning context.
    void Bind(DeviceContext& context, int index);

    int index() const { return index_; }
    operator int() const { return index_; }  // NOLINT: the port index in tables and messages
    bool valid() const { return IsPortIndex(index_); }

    DeviceContext& context() const { return *context_; }

    // A copy of the port's entry; empty for a drive outside 0..49.
    PortDevice Device() const;
    std::string DevicePath() const { return Device().DevicePath; }
    BusPath Bus() const;

    // The route of the drive's present bus path.
    VendorRoute& vendor() {
        return Bus() == BusPath::UsbPath ? usb_ : static_cast<VendorRoute&>(sata_);
    }
    SataVendorCarrier& sataCarrier() { return sata_; }

    platform::Clock& clock() const;

    // The flag that cuts the drive's waits short (the run guard's
    // cancellation flag); nullptr removes it. It must outlive its registration.
    void SetCancelFlag(const std::atomic<bool>* flag) {
        if (valid()) {
            cancel_.store(flag);
        }
    }
    const std::atomic<bool>* cancelFlag() const { return cancel_.load(); }
    // The watchdog the drive's waits judge (see `WatchedWait`); nullptr
    // removes it. It must outlive its registration.
    void SetWatchdog(PortWatchdog* watchdog) {
        if (valid()) {
            watchdog_.store(watchdog);
        }
    }
    bool Cancelled() const;
    // Waits `ms` on the drive's clock; false when the drive was cut off
    // before or during the wait, or when the wait reached the deadline of
    // the drive's armed watchdog (which then expires).
    bool Wait(std::int64_t ms);

    void SetGeometry(const VaFlashGeometry& geometry);
    VaFlashGeometry Geometry() const;

    // State a higher layer keeps per drive (the flash procedures' stores),
    // created on first use by `make` and kept as long as the drive.
    void* ProcedureState(std::shared_ptr<void> (*make)());

  private:
    DeviceContext* context_ = nullptr;
    int index_ = -1;
    UsbVendorRoute usb_;
    SataVendorCarrier sata_;
    std::atomic<const std::atomic<bool>*> cancel_{nullptr};
    std::atomic<PortWatchdog*> watchdog_{nullptr};
    mutable std::mutex geometryMutex_;
    VaFlashGeometry geometry_;
    std::once_flag procedureStateOnce_;
    std::shared_ptr<void> procedureState_;
};

}  // namespace kv
