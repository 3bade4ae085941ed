// The per-port device table of a station.
#include "device/port_device.h"

#include "platform/platform.h"

namespace kv {

// Valid indexes are 0..49; for example, 50 and -1 are both rejected.
bool IsPortIndex(int port) {
    return port >= 0 && port < kPortDeviceCount;
}

// The save areas, 50 × a little over 64 KiB (about 3.3 MB), are allocated once on the heap instead
// of inside the table object.
PortDevices::PortDevices(platform::Platform& backend)
    : backend_(&backend),
      saveAreas_(std::make_unique<std::array<PortSaveAreas, kPortDeviceCount>>()) {}

bool PortDevices::Set(int port, const std::string& devicePath, BusPath bus) {
    if (!IsPortIndex(port)) {
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        entries_[static_cast<std::size_t>(port)].DevicePath = devicePath;
        entries_[static_cast<std::size_t>(port)].Bus = bus;
    }
    // The backend is told after the lock is released, so a backend that reads the table from this
    // callback does not block on the non-recursive mutex.
    backend_->PortPathChanged(port, devicePath);
    return true;
}

// Only the bus path changes, and the backend is not told, since the device path it follows stays
// the same.
bool PortDevices::SetBusPath(int port, BusPath bus) {
    if (!IsPortIndex(port)) {
        return false;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    entries_[static_cast<std::size_t>(port)].Bus = bus;
    return true;
}

void PortDevices::Clear(int port) {
    if (!IsPortIndex(port)) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // A cleared entry has an empty path and the default UsbPath bus, the same as an
        // out-of-range read.
        entries_[static_cast<std::size_t>(port)] = PortDevice{};
    }
    backend_->PortPathChanged(port, "");
}

void PortDevices::ClearAll() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        entries_.fill(PortDevice{});
    }
    // Every port 0..49 is reported, including ports that were already empty.
    for (int port = 0; port < kPortDeviceCount; ++port) {
        backend_->PortPathChanged(port, "");
    }
}

PortDevice PortDevices::Get(int port) const {
    if (!IsPortIndex(port)) {
        return PortDevice{};
    }
    std::lock_guard<std::mutex> hold(mutex_);
    return entries_[static_cast<std::size_t>(port)];
}

BusPath PortDevices::GetBusPath(int port) const {
    if (!IsPortIndex(port)) {
        return PortDevice{}.Bus;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    return entries_[static_cast<std::size_t>(port)].Bus;
}

PortSaveAreas* PortDevices::SaveAreas(int port) {
    if (!IsPortIndex(port)) {
        return nullptr;
    }
    // The pointer is returned without taking the lock; the array never moves, so it stays valid as
    // long as the table.
    return &(*saveAreas_)[static_cast<std::size_t>(port)];
}

}  // namespace kv
