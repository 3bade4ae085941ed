/*
 * Backs the platform interface with the emulator fixture. Each drive's device path is built from
 * its storage instance ID and resolved back to a fixture drive ID through a cache that is checked
 * on every hit. Pass-through requests run on that drive through Fixture::Execute and come back in
 * platform terms. Every fixture clock is wrapped once in a ClockAdapter. A port reaches its
 * drive's clock through the path PortPathChanged last recorded for it. Wall time, debugger output,
 * the executable folder and the keyboard are forwarded to the host backend.
 */
#include "platform/sim/sim_platform.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

namespace kv::platform {

namespace {

// The disk device interface class, as the platform appends it to a disk path.
constexpr const char* kDiskInterfaceSuffix = "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
constexpr const char* kDevicePathPrefix = "\\\\?\\";

// An open disk path: the drive it names, looked up again for every request so
// that a drive unplugged after the open fails as a gone device.
class SimDeviceHandle final : public DeviceHandle {
  public:
    explicit SimDeviceHandle(kv::emu::DeviceId id) : id_(id) {}
    kv::emu::DeviceId id() const { return id_; }

  private:
    kv::emu::DeviceId id_;
};

// The path is derived from the storage instance ID here; every other field is copied as the
// fixture reports it.
SimDevice Describe(const kv::emu::DeviceInfo& info) {
    SimDevice d;
    d.id = info.id;
    d.path = SimDevicePathFor(info.storageInstanceId);
    d.location = info.location;
    d.vendorId = info.vendorId;
    d.productId = info.productId;
    d.serial = info.serial;
    d.usbInstanceId = info.usbInstanceId;
    d.storageInstanceId = info.storageInstanceId;
    d.diskNumber = info.diskNumber;
    return d;
}

kv::emu::DataDirection DirectionOf(const PassThroughRequest& request) {
    // A zero-length request has no data phase, whatever dataIn says.
    if (request.length == 0) {
        return kv::emu::DataDirection::None;
    }
    return request.dataIn ? kv::emu::DataDirection::In : kv::emu::DataDirection::Out;
}

// The fixture's outcome in the platform's terms: a request the drive never
// answered, or that found no drive, is a transport error; a malformed one the
// system refuses.
PassThroughCategory CategoryOf(const kv::emu::ExecuteResult& r, std::size_t senseLength) {
    if (!r.transportOk) {
        // For example, a failed transport with any other error number, such as a malformed
        // request, becomes OsError rather than TransportError.
        return r.timedOut || r.lastError == kv::emu::kErrorDeviceGone ||
                       r.lastError == kv::emu::kErrorTimeout
                   ? PassThroughCategory::TransportError
                   : PassThroughCategory::OsError;
    }
    if (r.scsiStatus == kv::emu::kScsiGood) {
        return PassThroughCategory::Good;
    }
    // This takes the sense length actually copied, so sense bytes beyond what was kept cannot make
    // the category Sense.
    return senseLength > 0 ? PassThroughCategory::Sense : PassThroughCategory::ScsiStatus;
}

}  // namespace

// A platform clock over one of the fixture's clocks.
class SimPlatform::ClockAdapter final : public Clock {
  public:
    // Only a reference is kept, so the fixture clock must outlive the adapter; adapters live as
    // long as the SimPlatform that owns them.
    explicit ClockAdapter(kv::emu::Clock& clock) : clock_(clock) {}
    std::int64_t NowMs() override { return clock_.NowMs(); }
    bool SleepMs(std::int64_t ms, const std::atomic<bool>* cancel) override {
        return clock_.SleepMs(ms, cancel);
    }

  private:
    kv::emu::Clock& clock_;
};

std::string SimDevicePathFor(const std::string& storageInstanceId) {
    std::string path = kDevicePathPrefix;
    // For example, "USBSTOR\Disk&Ven_A\0001" becomes the prefix, then "usbstor#disk&ven_a#0001",
    // then the suffix.
    for (const char c : storageInstanceId) {
        if (c == '\\' || c == '/') {
            path += '#';
        } else {
            path += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    path += kDiskInterfaceSuffix;
    return path;
}

SimPlatform::SimPlatform(kv::emu::Fixture& fixture)
    : fixture_(fixture),
      discovery_(std::make_unique<SimDiscovery>(fixture_, *this)),
      diskAccess_(std::make_unique<SimDiskAccess>(fixture_, *this)) {}

// owned_ is declared before fixture_, so it is already set when fixture_ binds to *owned_;
// discovery_ and diskAccess_ are declared later and see a bound fixture_.
SimPlatform::SimPlatform(std::unique_ptr<kv::emu::Fixture> owned)
    : owned_(std::move(owned)),
      fixture_(*owned_),
      discovery_(std::make_unique<SimDiscovery>(fixture_, *this)),
      diskAccess_(std::make_unique<SimDiskAccess>(fixture_, *this)) {}

// Defined here, where ClockAdapter is a complete type, as destroying clocks_ requires. Members are
// destroyed in reverse order, so diskAccess_ and discovery_ go before owned_ and its fixture.
SimPlatform::~SimPlatform() = default;

std::unique_ptr<SimPlatform> SimPlatform::Load(const std::string& fixturePath, std::string& error) {
    std::unique_ptr<kv::emu::Fixture> fixture = kv::emu::Fixture::Load(fixturePath, error);
    if (fixture == nullptr) {
        return nullptr;
    }
    // The owning constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<SimPlatform>(new SimPlatform(std::move(fixture)));
}

std::vector<SimDevice> SimPlatform::PresentDevices() const {
    std::vector<SimDevice> devices;
    for (const kv::emu::DeviceInfo& info : fixture_.Devices()) {
        // A drive with no hub location is left out just like a removed one.
        if (!info.removed && !info.location.empty()) {
            devices.push_back(Describe(info));
        }
    }
    return devices;
}

std::string SimPlatform::DevicePathOf(kv::emu::DeviceId id) const {
    const std::optional<kv::emu::DeviceInfo> info = fixture_.Device(id);
    return info ? SimDevicePathFor(info->storageInstanceId) : std::string();
}

std::optional<kv::emu::DeviceId> SimPlatform::DeviceOfPath(const std::string& path) const {
    if (path.empty()) {
        return std::nullopt;
    }
    // Every command and every wait of a worker resolves its path. A drive's
    // path never changes (it is made from its serial number), so a cache hit
    // only asks whether the drive is still reachable: no description is made
    // and no fixture-wide lock taken.
    std::optional<kv::emu::DeviceId> cached;
    {
        // The lock covers only the map lookup; it is released before the fixture is asked whether
        // the drive is reachable.
        std::lock_guard<std::mutex> hold(pathCacheMutex_);
        const auto it = pathCache_.find(path);
        if (it != pathCache_.end())
            cached = it->second;
    }
    // A stale hit falls through to the full scan below, which may find a different drive now
    // holding the same path.
    if (cached && fixture_.Reachable(*cached)) {
        return cached;
    }
    // The cache was missed or stale, so a description is built for every present drive.
    for (const SimDevice& d : PresentDevices()) {
        if (d.path == path) {
            std::lock_guard<std::mutex> hold(pathCacheMutex_);
            pathCache_[path] = d.id;
            return d.id;
        }
    }
    std::lock_guard<std::mutex> hold(pathCacheMutex_);
    // Drops a stale entry so that later calls do not test the same unreachable ID again.
    pathCache_.erase(path);
    return std::nullopt;
}

Clock& SimPlatform::Adapt(kv::emu::Clock& clock) {
    std::lock_guard<std::mutex> lock(clocksMutex_);
    // On the first use of a fixture clock, operator[] inserts an empty pointer that is filled
    // below. Entries are never erased, so a returned reference stays valid for the backend's
    // lifetime.
    std::unique_ptr<ClockAdapter>& adapter = clocks_[&clock];
    if (adapter == nullptr) {
        adapter = std::make_unique<ClockAdapter>(clock);
    }
    return *adapter;
}

Clock& SimPlatform::clock() {
    return Adapt(fixture_.MainClock());
}

void SimPlatform::PortPathChanged(int portIndex, const std::string& path) {
    std::lock_guard<std::mutex> hold(portsMutex_);
    // An empty path unbinds the port, so portClock falls back to the main clock.
    if (path.empty()) {
        portPaths_.erase(portIndex);
    } else {
        portPaths_[portIndex] = path;
    }
}

Clock& SimPlatform::portClock(int portIndex) {
    std::string path;
    {
        // The path is copied and the lock released before DeviceOfPath runs, so portsMutex_ is
        // never held while the path cache or the fixture is consulted.
        std::lock_guard<std::mutex> hold(portsMutex_);
        const auto bound = portPaths_.find(portIndex);
        if (bound != portPaths_.end())
            path = bound->second;
    }
    const std::optional<kv::emu::DeviceId> id = DeviceOfPath(path);
    if (id) {
        // A present drive the fixture gives no clock of its own also falls back to the main clock.
        if (kv::emu::Clock* deviceClock = fixture_.DeviceClock(*id)) {
            return Adapt(*deviceClock);
        }
    }
    return clock();
}

LocalTime SimPlatform::Now() {
    return HostPlatform().Now();
}

void SimPlatform::DebuggerOutput(const char* text) {
    HostPlatform().DebuggerOutput(text);
}

std::string SimPlatform::ExecutableFolder() {
    return HostPlatform().ExecutableFolder();
}

bool SimPlatform::IsOnNetworkDrive(const std::string& folder) {
    // A value set through SetOnNetworkDrive wins over the environment and the host.
    if (onNetworkDrive_)
        return *onNetworkDrive_;
    const char* rehearsed = std::getenv("KV_SIM_NETWORK_DRIVE");
    // For example, "1" or "yes" means a network drive. An empty value or "0" does not force false;
    // the host then decides.
    if (rehearsed != nullptr && *rehearsed != '\0' && std::string(rehearsed) != "0")
        return true;
    return HostPlatform().IsOnNetworkDrive(folder);
}

std::unique_ptr<DeviceHandle> SimPlatform::OpenDevice(const std::string& path,
                                                      std::uint32_t& lastError) {
    const std::optional<kv::emu::DeviceId> id = DeviceOfPath(path);
    if (!id) {
        // An empty path resolves to no drive, so it also gets the gone-device error.
        lastError = static_cast<std::uint32_t>(kv::emu::kErrorDeviceGone);
        return nullptr;
    }
    lastError = 0;
    return std::make_unique<SimDeviceHandle>(*id);
}

PassThroughResult SimPlatform::PassThrough(DeviceHandle& device, PassThroughRequest& request) {
    PassThroughResult result;
    auto* handle = dynamic_cast<SimDeviceHandle*>(&device);
    // The early result keeps its defaults: callOk false and category OsError.
    if (handle == nullptr || request.cdbLength > sizeof(request.cdb)) {
        // Not a handle this backend opened, or a command block longer than its field.
        result.lastError = static_cast<std::uint32_t>(kv::emu::kErrorInvalidParameter);
        return result;
    }
    kv::emu::Clock* deviceClock = fixture_.DeviceClock(handle->id());
    // Without a device clock, durationMs stays 0 and the issue time is not used.
    const std::int64_t issued = deviceClock != nullptr ? deviceClock->NowMs() : 0;
    const kv::emu::ExecuteResult r = fixture_.Execute(
        handle->id(), request.cdb, request.cdbLength, DirectionOf(request),
        static_cast<std::uint8_t*>(request.buffer), request.length, request.timeoutSeconds);
    if (deviceClock != nullptr) {
        // Clamped at 0 so a clock that reads lower afterwards cannot give a negative duration.
        result.durationMs = std::max<std::int64_t>(0, deviceClock->NowMs() - issued);
    }
    result.callOk = r.transportOk;
    result.lastError = r.transportOk ? 0 : static_cast<std::uint32_t>(r.lastError);
    result.scsiStatus = r.scsiStatus;
    // The fixture's count is capped at the buffer size: 4096 reported for a 512-byte request gives
    // 512.
    const std::size_t transferred = std::min<std::size_t>(r.bytesTransferred, request.length);
    result.transferred = static_cast<std::uint32_t>(
        std::min<std::size_t>(transferred, std::numeric_limits<std::uint32_t>::max()));
    // Taken after the cap, so the residual never goes negative: transferred 200 of 512 leaves a
    // residual of 312.
    result.residual = request.length - result.transferred;
    // Limited by the fixture's own length, its sense array and the 32-byte result field, whichever
    // is smallest.
    const std::size_t senseLength = std::min({r.senseLength, r.sense.size(), result.sense.size()});
    std::copy_n(r.sense.begin(), senseLength, result.sense.begin());
    result.senseLength = static_cast<std::uint8_t>(senseLength);
    result.category = CategoryOf(r, senseLength);
    return result;
}

bool SimPlatform::IsCapsLockOn() {
    return HostPlatform().IsCapsLockOn();
}

void SimPlatform::ToggleCapsLock() {
    HostPlatform().ToggleCapsLock();
}

}  // namespace kv::platform
