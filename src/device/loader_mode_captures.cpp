// The pre-run captures of a drive's erase-count area and SMART sector into
// the port's save areas, so that a run can write them back.
#include <cstdio>
#include <cstring>

#include "device/ata_commands.h"
#include "device/debug_dump.h"
#include "device/loader_mode.h"
#include "device/port_device.h"
#include "device/transport.h"
#include "device/vendor_channel.h"
#include "device/vendor_commands.h"

namespace kv {
namespace {

// 65536 / 512 = 128 sectors, so one read covers the whole erase-count area.
constexpr std::uint32_t kEraseCountSectors = kEraseCountAreaSize / kSectorSize;
static_assert(kEraseCountSectors == 128);
constexpr char kDumpEraseCountFormat[] = "A0_%2.2x_%2.2x.raw";

}  // namespace

bool ReadEraseCount(int port, std::uint8_t* buffer) {
    PortSaveAreas* areas = PortDeviceTable().SaveAreas(port);
    if (areas == nullptr || buffer == nullptr) {
        return false;
    }
    // The area and its flag are cleared before anything is sent, so every failure below leaves a
    // zeroed area with the flag false.
    areas->EraseCount.fill(0);
    areas->EraseCountSaved = false;
    // The read passes zero for all three position arguments and fills 64 KiB of `buffer`, which
    // must be at least that large.
    if (!EnterVendorMode(port, buffer) ||
        VC_SYS_ReadEraseCount(port, 0, 0, 0, buffer, kEraseCountSectors) != kCommandOk) {
        return false;
    }
    std::memcpy(areas->EraseCount.data(), buffer, kEraseCountAreaSize);
    char name[32];
    // Both format values are zero, so the dump is named A0_00_00.raw.
    std::snprintf(name, sizeof(name), kDumpEraseCountFormat, 0u, 0u);
    WriteDebugDump(name, areas->EraseCount.data(), kEraseCountAreaSize);
    // The flag is raised only after the copy and the dump.
    areas->EraseCountSaved = true;
    return true;
}

bool ReadSmartInfo(int port, std::uint8_t* buffer) {
    PortSaveAreas* areas = PortDeviceTable().SaveAreas(port);
    if (areas == nullptr || buffer == nullptr) {
        return false;
    }
    // Only the flag is lowered here; on failure the SMART area keeps its earlier bytes, and the
    // false flag alone marks them as not captured.
    areas->SmartSaved = false;
    EnterVendorMode(port, buffer);  // a drive that is not ready fails the read below
    if (PortDeviceTable().GetBusPath(port) == BusPath::UsbPath) {
        if (VC_SYS_USB_GetSMARTInfo(port, buffer) != kCommandOk) {
            std::fputs("VC_SYS_USB_GetSMARTInfo Fail!\n", stdout);
            return false;
        }
    } else if (ATA_SmartReadData(port, buffer, 1) != kCommandOk) {
        std::fputs("Please make sure that BIOS enable the S.M.A.R.T function!\n", stdout);
        return false;
    }
    // Each success replaces the whole area with the first 512 bytes of `buffer`.
    areas->Smart.fill(0);
    std::memcpy(areas->Smart.data(), buffer, kSmartAreaSize);
    areas->SmartSaved = true;
    return true;
}

}  // namespace kv
