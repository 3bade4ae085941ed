// Loader identities and the switch of a loader drive into vendor mode.
#include "device/loader_mode.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "device/ata_commands.h"
#include "device/ata_procedures.h"
#include "device/debug_log.h"
#include "device/port_device.h"
#include "device/transport.h"
#include "device/vendor_access.h"
#include "device/vendor_access_geometry.h"
#include "device/vendor_access_wait.h"
#include "device/vendor_channel.h"

namespace kv {
namespace {

// In standard SCSI INQUIRY data, byte 8 starts the vendor identification and the product
// identification follows it, so the loader identity is matched from there.
constexpr std::size_t kInquiryIdentityOffset = 8;
// The terminating null is excluded, so exactly 23 bytes, the trailing space included, are
// compared.
constexpr std::size_t kUsbLoaderIdentityLength = sizeof(kUsbLoaderIdentity) - 1;
static_assert(kUsbLoaderIdentityLength == 23);
static_assert(kSataLoaderCompareLength <= kIdentifyModelLength);

constexpr std::uint8_t kHandshakeSignature[3] = {0xE5, 0x4B, 0x56};
constexpr std::uint8_t kUsbEnableModeTwo = 2;
constexpr std::uint8_t kUsbEnableModeOne = 1;
constexpr std::uint8_t kSataEnableMode = 1;

// A failed INQUIRY and a mismatch both read as no loader; the buffer starts zeroed.
bool UsbShowsLoader(PortDrive& port) {
    std::uint8_t inquiry[kInquiryLength] = {};
    return SCSI_Inquiry(port, inquiry) == kCommandOk &&
           std::memcmp(inquiry + kInquiryIdentityOffset, kUsbLoaderIdentity,
                       kUsbLoaderIdentityLength) == 0;
}

// The IDENTIFY model of a SataPath drive, in reading order; false when
// IDENTIFY fails.
bool ReadModel(PortDrive& port, std::uint8_t (&model)[kIdentifyModelLength]) {
    std::uint8_t identify[kSectorSize] = {};
    if (ATA_Identify(port, identify, 1) != kCommandOk) {
        return false;
    }
    std::memcpy(model, identify + kIdentifyModelOffset, kIdentifyModelLength);
    // ATA IDENTIFY strings store two characters per 16-bit word in swapped order; the swap puts
    // them in reading order before any compare.
    SwapIdentifyString(model, kIdentifyModelLength);
    return true;
}

// Only the first 36 bytes are compared, so a model that differs after them still matches; `text`
// must hold at least 36 characters.
bool ModelIs(const std::uint8_t (&model)[kIdentifyModelLength], const char* text) {
    return std::memcmp(model, text, kSataLoaderCompareLength) == 0;
}

// The mode byte of the loader information; 0 when it cannot be read.
std::uint8_t LoaderModeByte(PortDrive& port) {
    const VaFlashGeometry g = VaFlashGeometryOf(port);
    const std::size_t pageSet =
        static_cast<std::size_t>(g.Channels) * g.SectorsPerPage * kSectorSize;
    // The scratch covers one page on every channel (for example 4 channels × 8 sectors × 512 =
    // 16384 bytes) and is never shorter than the end of the loader information.
    std::vector<std::uint8_t> scratch(std::max(pageSet, kLoaderInfoOffset + kLoaderInfoSize));
    std::uint8_t info[kLoaderInfoSize] = {};
    return VA_ReadLoaderInfo(port, scratch, info) ? info[0] : 0;
}

bool EnterOnUsbPath(PortDrive& port, std::uint8_t modeByte) {
    // Mode byte 2 selects enable mode two; any other value, including the 0 of a failed read,
    // selects mode one.
    VA_EnableVendorCmd(port, modeByte == 2 ? kUsbEnableModeTwo : kUsbEnableModeOne);
    // INQUIRY is polled up to 11 times with 1000 ms waits until the drive answers again; a wait
    // cut short by cancellation or the watchdog fails the entry.
    for (int attempt = 0; attempt < kUsbInquiryAttempts; ++attempt) {
        std::uint8_t inquiry[kInquiryLength] = {};
        if (SCSI_Inquiry(port, inquiry) == kCommandOk) {
            break;
        }
        if (!PortWait(port, kUsbInquiryWaitMs)) {
            return false;
        }
    }
    return true;
}

bool EnterOnSataPath(PortDrive& port, std::uint8_t* buffer) {
    VA_EnableVendorCmd(port, kSataEnableMode);
    // First it waits for the loader identity to disappear, with up to three checks 3000 ms apart;
    // if the identity still shows after those, the handshake is tried anyway.
    for (int check = 0; check < kLoaderLeaveChecks; ++check) {
        if (!IsLoaderMode(port)) {
            break;
        }
        if (!PortWait(port, kLoaderLeaveWaitMs)) {
            return false;
        }
    }
    // Each attempt raises the vendor feature again, clears the buffer so that a stale signature
    // cannot match, reads the command sector and checks its first three bytes; after 11 failures
    // the entry returns false.
    for (int attempt = 0; attempt < kHandshakeAttempts; ++attempt) {
        VA_SetVendorFeature(port, true);
        std::memset(buffer, 0, kSectorSize);
        if (VC_SATA_ReadCmd(port, buffer, 1, kCommandSectorLba) == kCommandOk &&
            std::memcmp(buffer, kHandshakeSignature, sizeof(kHandshakeSignature)) == 0) {
            return true;
        }
        if (!PortWait(port, kHandshakeWaitMs)) {
            return false;
        }
    }
    return false;
}

}  // namespace

// On SataPath either SATA loader model counts, whereas IsSataLoaderDevice accepts only the
// controller's model.
bool IsLoaderMode(PortDrive& port) {
    if (port.Bus() == BusPath::UsbPath) {
        return UsbShowsLoader(port);
    }
    std::uint8_t model[kIdentifyModelLength] = {};
    return ReadModel(port, model) &&
           (ModelIs(model, kSataLoaderModel) || ModelIs(model, kControllerLoaderModel));
}

bool IsSataLoaderDevice(PortDrive& port) {
    if (port.Bus() == BusPath::UsbPath) {
        OutputDbgMsg(port, "######### - USB Command Path!");
        return false;
    }
    std::uint8_t model[kIdentifyModelLength] = {};
    return ReadModel(port, model) && ModelIs(model, kControllerLoaderModel);
}

bool EnterVendorMode(PortDrive& port, std::uint8_t* buffer) {
    if (!IsLoaderMode(port)) {
        return true;
    }
    // A null buffer is rejected only for a drive in loader mode, because a drive not in loader
    // mode returns before the buffer is needed.
    if (buffer == nullptr) {
        return false;
    }
    // The mode byte is read on either bus, but only the UsbPath entry uses it; the SataPath entry
    // works through `buffer` instead.
    const std::uint8_t modeByte = LoaderModeByte(port);
    if (port.Bus() == BusPath::UsbPath) {
        return EnterOnUsbPath(port, modeByte);
    }
    return EnterOnSataPath(port, buffer);
}

}  // namespace kv
