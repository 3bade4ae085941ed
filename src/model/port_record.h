// The record of one drive slot, shared by discovery, the run engine, the
// window and the logs.
#pragma once

#include <cstdint>

#include "model/port_limits.h"

namespace kv {

// One drive slot. Discovery fills a scratch array of these and copies it into
// the live array; the run engine, the window and the logs use the live array.
struct PortRecord {
    std::int32_t Attached = 0;
    std::int32_t Present = 0;
    std::int32_t BridgeType = 0;
    std::int32_t BusType = 0;
    std::uint16_t UsbVendorId = 0;
    std::uint16_t UsbProductId = 0;
    char DescriptorText[80] = {};
    std::uint64_t HubHandle = 0;  // opaque platform handle of the port's hub
    char DriverKeyName[80] = {};
    char DeviceKey[80] = {};
    char DevicePath[260] = {};
    char DriveLetter = 0;
    std::int32_t CapacityMb = 0;
    std::int32_t Formatted = 0;
    std::int32_t FailCode = 0;
    std::int32_t FlashFailInfo = 0;
    std::int32_t YieldPending = 0;
    std::int32_t ReportedFailCode = 0;
    std::int32_t FailDetailNumber = 0;
    std::int32_t FailDetailKind = 0;
    std::uint8_t FlashFailFlag = 0;
    char SerialNumber[50] = {};
    char Wwn[18] = {};
    char Ppid[25] = {};
    std::uint8_t Temperature = 0;
    std::uint32_t DiskDevInst = 0;
    std::uint32_t UsbDevInst = 0;
    std::int32_t ItemStatus[kItemCount] = {};
    std::int32_t Result = 0;
};

// ItemStatus words.
inline constexpr std::int32_t kItemNotSelected = 0;
inline constexpr std::int32_t kItemPassed = 1;
inline constexpr std::int32_t kItemRunning = 2;
inline constexpr std::int32_t kItemFailed = -1;

}  // namespace kv
