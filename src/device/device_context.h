// The device layer's share of a station's state: the platform backend the
// station talks through, the port device table, the per-port drives, the bus
// mode, the debug log and dump switches and the station folder that receives
// "DbgMsg.txt" and the dumps. A station owns one; two stations in one process
// each own theirs and never see the other's ports, switches or files.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "device/port_device.h"
#include "device/port_drive.h"

namespace kv {

namespace platform {
class Platform;
}

// The switches of the debug output and the folder its files go to.
struct DebugSwitches {
    // "EnOutputDbgMsg": messages are also appended to "DbgMsg.txt".
    std::atomic<bool> logToFile{false};
    // "DumpDebugFile": the procedures' raw buffers are written to files.
    std::atomic<bool> dumpFiles{false};
    // Numbers the program-load dumps of the station's life (wraps at 256).
    std::atomic<std::uint8_t> loadDumpCounter{0};
    // Serialises the dump files, so workers of several ports dumping under
    // one name leave one whole dump, not a mixture.
    mutable std::mutex dumpMutex;
};

// `VendorBusMode`: one byte for the whole station, 2 at start, read without a
// lock by every port's commands; it changes only between procedures. The PIO
// keep flag is raised when bus-path selection meets a bridge that carries
// PIO only.
struct VendorBusModeState {
    std::atomic<std::uint8_t> mode{2};
    std::atomic<bool> keepMode1{false};
};

inline constexpr std::int64_t kDefaultKeepWaitingLimitMs = 200LL * 60 * 1000;

class DeviceContext {
  public:
    // `folder` is the station folder (with or without its trailing
    // separator); an empty folder keeps files in the working directory,
    // which only the front end's own tools rely on.
    DeviceContext(platform::Platform& backend, std::string folder);
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;
    ~DeviceContext();

    platform::Platform& backend() const { return *backend_; }
    // Another backend for the ports from now on (a front end that swaps the
    // fixture); the caller makes sure no port is busy.
    void SetBackend(platform::Platform& backend);

    // The station folder with its trailing separator ("" = working directory).
    const std::string& folder() const { return folder_; }
    void SetFolder(const std::string& folder);
    // `name` inside the station folder.
    std::string FileInFolder(const std::string& name) const;

    PortDevices& devices() { return devices_; }
    const PortDevices& devices() const { return devices_; }

    // The drive of a port index; an index outside 0..49 gets a drive that
    // has no device and ignores every write.
    PortDrive& Drive(int port);

    DebugSwitches& debug() { return debug_; }
    const DebugSwitches& debug() const { return debug_; }
    VendorBusModeState& busMode() { return busMode_; }
    const VendorBusModeState& busMode() const { return busMode_; }

    // How long the keep-waiting status polls of a downloaded program go on at
    // most, in milliseconds of the port's clock; 0 or below restores the
    // default (200 minutes, the default watchdog).
    void SetKeepWaitingLimitMs(std::int64_t ms);
    std::int64_t KeepWaitingLimitMs() const { return keepWaitingLimitMs_.load(); }

    // The number of ports of the current run, as the run fixes it (1..50).
    void SetPresentPortCount(int count);
    int PresentPortCount() const { return presentPorts_.load(); }

  private:
    platform::Platform* backend_;
    std::string folder_;
    PortDevices devices_;
    std::unique_ptr<std::array<PortDrive, kPortDeviceCount + 1>> drives_;
    DebugSwitches debug_;
    VendorBusModeState busMode_;
    std::atomic<std::int64_t> keepWaitingLimitMs_;
    std::atomic<int> presentPorts_{1};
};

}  // namespace kv
