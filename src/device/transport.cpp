// One pass-through request per call: open, fill, send, close. The caller's
// buffer goes to the platform as it is; only a 1-byte transfer is sent as two
// bytes through a bounce buffer of the call's own.
#include "device/transport.h"

#include <cstring>
#include <memory>

#include "device/debug_log.h"
#include "device/port_device.h"
#include "device/scsi_sense.h"
#include "platform/platform.h"

namespace kv {
namespace {

// The two messages of a traced request function; nullptr texts = no messages.
struct RequestTraces {
    // Both are printf formats: openFailed takes the device path string and requestFailed takes the
    // platform's last error as an int.
    const char* openFailed = nullptr;
    const char* requestFailed = nullptr;
};

constexpr RequestTraces kReadTraces{
    "ReadSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = %s\r\n",
    "LastError(ReadSCSICommandWithTimeOutValue)[1] = %d\r\n"};
constexpr RequestTraces kWriteTraces{
    "WriteSCSICommandWithTimeOutValue(INVALID_HANDLE_VALUE) = %s\r\n",
    "LastError(WriteSCSICommandWithTimeOutValue)[1] = %d\r\n"};
// Both texts are null, so ReadSCSICommand and WriteSCSICommand log neither failure message; the
// sense line further down is still written, since it does not depend on the traces.
constexpr RequestTraces kSilent{};

int RunRequest(const std::string& path, const std::uint8_t* cdb, int cdbLength, void* buffer,
               std::uint32_t byteCount, bool dataIn, std::uint32_t timeoutSeconds,
               std::uint32_t* transferred, std::uint8_t* scsiStatus, const RequestTraces& traces) {
    // The outputs are reset before any check, so a refused argument or a failed open still leaves
    // the caller with 0 bytes and GOOD status.
    if (transferred != nullptr) {
        *transferred = 0;
    }
    if (scsiStatus != nullptr) {
        *scsiStatus = kScsiStatusGood;
    }
    // A CDB longer than kMaxCdbLength is refused before it is copied into request.cdb. A zero byte
    // count may come with a null buffer, which is how non-data commands are sent.
    if (cdb == nullptr || cdbLength < 1 || cdbLength > kMaxCdbLength ||
        (byteCount > 0 && buffer == nullptr)) {
        return 0;
    }

    platform::Platform& backend = platform::Current();
    std::uint32_t openError = 0;
    // The device is opened on every call and released straight after PassThrough, so no handle is
    // kept between requests.
    std::unique_ptr<platform::DeviceHandle> device = backend.OpenDevice(path, openError);
    if (device == nullptr) {
        if (traces.openFailed != nullptr) {
            OutputDbgMsg(traces.openFailed, path.c_str());
        }
        return 0;
    }

    platform::PassThroughRequest request;
    std::memcpy(request.cdb, cdb, static_cast<std::size_t>(cdbLength));
    request.cdbLength = static_cast<std::uint8_t>(cdbLength);
    request.dataIn = dataIn;
    request.timeoutSeconds = timeoutSeconds;

    std::uint8_t bounce[2] = {0, 0};
    // A 1-byte transfer goes out as 2 bytes. For data-out, the caller's byte is copied to
    // bounce[0] and bounce[1] stays 0. For data-in, only bounce[0] is copied back, and only when
    // the call succeeded.
    const bool bounced = byteCount == 1;
    if (bounced) {
        if (!dataIn) {
            bounce[0] = *static_cast<const std::uint8_t*>(buffer);
        }
        request.buffer = bounce;
        request.length = sizeof(bounce);
    } else {
        request.buffer = byteCount > 0 ? buffer : nullptr;
        request.length = byteCount;
    }

    const platform::PassThroughResult result = backend.PassThrough(*device, request);
    device.reset();  // no handle survives the call

    if (bounced && dataIn && result.callOk) {
        *static_cast<std::uint8_t*>(buffer) = bounce[0];
    }
    if (transferred != nullptr) {
        *transferred = result.transferred;
    }
    if (scsiStatus != nullptr) {
        *scsiStatus = result.scsiStatus;
    }
    // Only the platform call and its last error decide the result. A CHECK CONDITION with the call
    // succeeding still returns 1, and the caller must judge it from scsiStatus.
    const bool failed = !result.callOk || result.lastError != 0;
    if (failed && traces.requestFailed != nullptr) {
        OutputDbgMsg(traces.requestFailed, static_cast<int>(result.lastError));
    }
    // Why the drive refused a request, after the failure line; a device error
    // still counts as carried out for the caller, who judges the status.
    const std::string senseLine = SenseLogLine(result);
    if (!senseLine.empty()) {
        OutputDbgMsg("%s", senseLine.c_str());
    }
    return failed ? 0 : 1;
}

std::uint32_t FixedReadTimeout(const std::string& path) {
    // The search is case-sensitive: a path containing "usb" gets 300 s, while one containing only
    // "USB" gets 5 s.
    return path.find("usb") != std::string::npos ? kUsbDeviceReadTimeout : kOtherPathReadTimeout;
}

// Data-out buffers are handed to the platform, which only reads them.
void* OutBuffer(const void* buffer) {
    return const_cast<void*>(buffer);
}

// The CDB of READ(10) / WRITE(10); false when the block count does not fit.
bool BuildSectorCdb(std::uint8_t opcode, std::uint32_t lba, std::uint32_t byteCount,
                    std::uint8_t (&cdb)[10]) {
    // The remainder is dropped, so a byte count of 1000 asks for 1 block. The LBA goes big-endian
    // into bytes 2 to 5 and the block count into bytes 7 and 8; every other byte is zero.
    const std::uint32_t blocks = byteCount / kSectorSize;
    if (blocks > 0xFFFF) {
        return false;
    }
    std::memset(cdb, 0, sizeof(cdb));
    cdb[0] = opcode;
    cdb[2] = static_cast<std::uint8_t>(lba >> 24);
    cdb[3] = static_cast<std::uint8_t>(lba >> 16);
    cdb[4] = static_cast<std::uint8_t>(lba >> 8);
    cdb[5] = static_cast<std::uint8_t>(lba);
    cdb[7] = static_cast<std::uint8_t>(blocks >> 8);
    cdb[8] = static_cast<std::uint8_t>(blocks);
    return true;
}

int PortResult(int requestResult) {
    // Turns RunRequest's 1/0 into the port answers: 1 stays 1 (kPortCommandOk), and 0 becomes -2.
    return requestResult == 1 ? kPortCommandOk : kPortRequestFailed;
}

}  // namespace

int ReadSCSICommandWithTimeOutValue(const std::string& path, const std::uint8_t* cdb, int cdbLength,
                                    void* buffer, std::uint32_t byteCount,
                                    std::uint32_t* transferred, std::uint32_t timeoutSeconds,
                                    std::uint8_t* scsiStatus) {
    // Data-in with the caller's time-out, logging both failure messages.
    return RunRequest(path, cdb, cdbLength, buffer, byteCount, true, timeoutSeconds, transferred,
                      scsiStatus, kReadTraces);
}

int WriteSCSICommandWithTimeOutValue(const std::string& path, const std::uint8_t* cdb,
                                     int cdbLength, const void* buffer, std::uint32_t byteCount,
                                     std::uint32_t* transferred, std::uint32_t timeoutSeconds,
                                     std::uint8_t* scsiStatus) {
    return RunRequest(path, cdb, cdbLength, OutBuffer(buffer), byteCount, false, timeoutSeconds,
                      transferred, scsiStatus, kWriteTraces);
}

int ReadSCSICommand(const std::string& path, const std::uint8_t* cdb, int cdbLength, void* buffer,
                    std::uint32_t byteCount, std::uint32_t* transferred, std::uint8_t* scsiStatus) {
    // Unlike the port functions, the time-out here comes from the path text, not from the port's
    // bus.
    return RunRequest(path, cdb, cdbLength, buffer, byteCount, true, FixedReadTimeout(path),
                      transferred, scsiStatus, kSilent);
}

int WriteSCSICommand(const std::string& path, const std::uint8_t* cdb, int cdbLength,
                     const void* buffer, std::uint32_t byteCount, std::uint32_t* transferred,
                     std::uint8_t* scsiStatus) {
    return RunRequest(path, cdb, cdbLength, OutBuffer(buffer), byteCount, false, kWriteTimeout,
                      transferred, scsiStatus, kSilent);
}

int SendPortCommand(int port, bool isRead, const std::uint8_t* cdb, int cdbLength, void* buffer,
                    std::uint32_t byteCount, std::uint8_t* scsiStatus) {
    // Works on a copy of the table entry for the port. An empty path answers -1 before anything is
    // opened or logged.
    const PortDevice device = PortDeviceTable().Get(port);
    if (device.DevicePath.empty()) {
        return kPortNoDevice;
    }
    std::uint32_t transferred = 0;
    if (isRead) {
        // On a UsbPath port, reads wait up to 300 s; on any other bus they wait 10 s. Writes
        // always use 10 s. The transferred count is collected but not returned.
        const std::uint32_t timeout =
            device.Bus == BusPath::UsbPath ? kUsbPathReadTimeout : kSataPathReadTimeout;
        return PortResult(ReadSCSICommandWithTimeOutValue(device.DevicePath, cdb, cdbLength, buffer,
                                                          byteCount, &transferred, timeout,
                                                          scsiStatus));
    }
    return PortResult(WriteSCSICommandWithTimeOutValue(device.DevicePath, cdb, cdbLength, buffer,
                                                       byteCount, &transferred, kWriteTimeout,
                                                       scsiStatus));
}

int SendRawPortCommand(int port, bool isRead, const std::uint8_t* cdb, int cdbLength, void* buffer,
                       std::uint32_t byteCount, std::uint8_t* scsiStatus) {
    const PortDevice device = PortDeviceTable().Get(port);
    if (device.DevicePath.empty()) {
        return kPortNoDevice;
    }
    std::uint32_t transferred = 0;
    if (isRead) {
        return PortResult(ReadSCSICommand(device.DevicePath, cdb, cdbLength, buffer, byteCount,
                                          &transferred, scsiStatus));
    }
    return PortResult(WriteSCSICommand(device.DevicePath, cdb, cdbLength, buffer, byteCount,
                                       &transferred, scsiStatus));
}

namespace {

// READ(10) or WRITE(10) of whole sectors; a request the drive completed with
// a status other than GOOD moved no sectors and fails.
int TransferSectors(bool isRead, const std::string& path, void* buffer, std::uint32_t lba,
                    std::uint32_t byteCount) {
    std::uint8_t cdb[10];
    // 28h is READ(10) and 2Ah is WRITE(10). Success needs both a carried-out request and GOOD
    // status, so a CHECK CONDITION that RunRequest reports as 1 fails here.
    if (!BuildSectorCdb(isRead ? 0x28 : 0x2A, lba, byteCount, cdb)) {
        return 0;
    }
    std::uint32_t transferred = 0;
    std::uint8_t status = kScsiStatusGood;
    const int result =
        isRead ? ReadSCSICommand(path, cdb, sizeof(cdb), buffer, byteCount, &transferred, &status)
               : WriteSCSICommand(path, cdb, sizeof(cdb), buffer, byteCount, &transferred, &status);
    return result == 1 && status == kScsiStatusGood ? 1 : 0;
}

}  // namespace

int ReadSectorsByPath(const std::string& path, void* buffer, std::uint32_t lba,
                      std::uint32_t byteCount) {
    return TransferSectors(true, path, buffer, lba, byteCount);
}

int WriteSectorsByPath(const std::string& path, const void* buffer, std::uint32_t lba,
                       std::uint32_t byteCount) {
    // The cast only fits the shared helper; on the write path the buffer goes back out through
    // WriteSCSICommand as const.
    return TransferSectors(false, path, const_cast<void*>(buffer), lba, byteCount);
}

bool SetBridgeState(int port, std::uint8_t value) {
    // A non-data request: the zero byte count with a null buffer passes RunRequest's checks. No
    // status pointer is passed, so a device error with the call succeeding still returns true.
    const std::uint8_t cdb[12] = {0xFF, 0x04, 0x32, value, 0, 0, 0, 0, 0, 0, 0, 0};
    return SendPortCommand(port, false, cdb, sizeof(cdb), nullptr, 0) == kPortCommandOk;
}

}  // namespace kv
