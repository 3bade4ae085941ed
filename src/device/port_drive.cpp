/*
 * Implements a port's drive view by forwarding to the bound device context, so Bind must come
 * before any other call. The entry, the bus path and the clock are looked up by port index on each
 * call. Waits go through WatchedWait with the registered cancel flag and watchdog, and the
 * geometry is copied under its own mutex.
 */
#include "device/port_drive.h"

#include "device/device_context.h"
#include "device/port_watchdog.h"
#include "platform/platform.h"

namespace kv {

// usb_ is declared before sata_, so it is fully built before sata_ receives it.
PortDrive::PortDrive() : usb_(*this), sata_(*this, usb_) {}

void PortDrive::Bind(DeviceContext& context, int index) {
    context_ = &context;
    index_ = index;
}

PortDevice PortDrive::Device() const {
    return context_->devices().Get(index_);
}

BusPath PortDrive::Bus() const {
    return context_->devices().GetBusPath(index_);
}

// A valid port waits on its own port clock; a drive outside 0..49 falls back to the backend's
// shared clock.
platform::Clock& PortDrive::clock() const {
    return valid() ? context_->backend().portClock(index_) : context_->backend().clock();
}

bool PortDrive::Cancelled() const {
    const std::atomic<bool>* flag = cancel_.load();
    return flag != nullptr && flag->load();
}

bool PortDrive::Wait(std::int64_t ms) {
    return WatchedWait(clock(), ms, cancel_.load(), watchdog_.load());
}

void PortDrive::SetGeometry(const VaFlashGeometry& geometry) {
    if (!valid()) {
        return;
    }
    std::lock_guard<std::mutex> hold(geometryMutex_);
    geometry_ = geometry;
}

VaFlashGeometry PortDrive::Geometry() const {
    if (!valid()) {
        return {};
    }
    std::lock_guard<std::mutex> hold(geometryMutex_);
    return geometry_;
}

void* PortDrive::ProcedureState(std::shared_ptr<void> (*make)()) {
    // call_once runs `make` at most once, even when first calls race; the `make` of every later
    // caller is ignored.
    std::call_once(procedureStateOnce_, [&] { procedureState_ = make(); });
    return procedureState_.get();
}

}  // namespace kv
