/*
 * Builds and keeps a station's DeviceContext. The folder is stored ending in a separator, the port
 * drives live in one heap array with one spare slot past the last port, and the wait limit and
 * port count are clamped each time they are stored.
 */
#include "device/device_context.h"

#include <algorithm>

#include "platform/paths.h"
#include "platform/platform.h"

namespace kv {
namespace {

// "" stays "": the working directory, for the front end's own tools only.
std::string WithSeparator(const std::string& folder) {
    return folder.empty() ? folder : platform::WithTrailingSeparator(folder);
}

}  // namespace

DeviceContext::DeviceContext(platform::Platform& backend, std::string folder)
    : backend_(&backend),
      folder_(WithSeparator(folder)),
      devices_(backend),
      drives_(std::make_unique<std::array<PortDrive, kPortDeviceCount + 1>>()),
      keepWaitingLimitMs_(kDefaultKeepWaitingLimitMs) {
    // Each drive is bound back to this context; the extra slot gets port -1, so Drive() can send
    // any bad index there.
    for (int port = 0; port <= kPortDeviceCount; ++port) {
        // The last drive stands in for every index outside 0..49.
        (*drives_)[static_cast<std::size_t>(port)].Bind(*this, port < kPortDeviceCount ? port : -1);
    }
}

DeviceContext::~DeviceContext() = default;

void DeviceContext::SetFolder(const std::string& folder) {
    folder_ = WithSeparator(folder);
}

std::string DeviceContext::FileInFolder(const std::string& name) const {
    return folder_ + name;
}

void DeviceContext::SetBackend(platform::Platform& backend) {
    backend_ = &backend;
    devices_.SetBackend(backend);
}

PortDrive& DeviceContext::Drive(int port) {
    // An index such as -1 or 50 that fails IsPortIndex lands on the spare slot.
    const std::size_t slot = IsPortIndex(port) ? static_cast<std::size_t>(port) : kPortDeviceCount;
    return (*drives_)[slot];
}

void DeviceContext::SetKeepWaitingLimitMs(std::int64_t ms) {
    keepWaitingLimitMs_.store(ms > 0 ? ms : kDefaultKeepWaitingLimitMs);
}

void DeviceContext::SetPresentPortCount(int count) {
    // A count of 0 is stored as 1, and 60 as 50.
    presentPorts_.store(std::clamp(count, 1, kPortDeviceCount));
}

}  // namespace kv
