/*
 * Runs the pre-format and bad-block rebuild items on a drive through the diagnostic program.
 * PreFormat loads the program, may run the erase program, derives the exec flags with
 * PreFormatFlags, and writes the erase counts and SMART sector kept in the port's save areas back
 * to the drive. Only after that does it run the pre-format program. The one work buffer carries
 * each restore and, on a failing status, the result report. RebuildBadBlock fetches the code
 * blocks first, then loads the current or old program and runs the rebuild program.
 */
#include "flash/preformat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/debug_dump.h"
#include "device/port_device.h"
#include "device/vendor_access.h"
#include "device/vendor_commands.h"
#include "firmware/byte_layout.h"
#include "flash/flash_scan.h"
#include "procedure/flash_scan_stores.h"

namespace kv {
namespace {

// Debug dump names; both hex fields are filled with 0, 0 below.
constexpr char kDumpEraseCountImageFormat[] = "A1_%2.2x_%2.2x.raw";
constexpr char kDumpEraseCountSentFormat[] = "A2_%2.2x_%2.2x.raw";
constexpr char kDumpSmart[] = "Smart.raw";

// The erase-count image: a size word, then the data from byte 4.
constexpr std::size_t kEraseCountDataOffset = 4;
// What one erase-count write can carry.
constexpr std::uint32_t kMaxEraseCountSectors = 127;

// Hands the erase counts read before the run back to the drive.
void RestoreEraseCounts(int port, std::span<std::uint8_t> workBuffer, const PortSaveAreas& saved) {
    char name[32];
    std::snprintf(name, sizeof name, kDumpEraseCountImageFormat, 0, 0);
    WriteDebugDump(name, saved.EraseCount.data(), saved.EraseCount.size());
    // Room counts whole 512-byte sectors of the smaller of two sizes: the work buffer, or the
    // saved image past its size word.
    const std::uint32_t room = static_cast<std::uint32_t>(
        std::min(workBuffer.size(), saved.EraseCount.size() - kEraseCountDataOffset) / 512);
    // Example: a size word of 0x4000 shifted right by 7 gives 128, capped to 127. With a 64 KiB
    // buffer and a 65,540-byte image the room is also 128, so 127 sectors (65,024 bytes) go out.
    const std::uint32_t sectors =
        std::min<std::uint32_t>({static_cast<std::uint32_t>(Le16(saved.EraseCount.data()) >> 7),
                                 kMaxEraseCountSectors, room});
    const std::size_t bytes = static_cast<std::size_t>(sectors) * 512;
    // The copy skips the size word, so the drive gets only the data part.
    std::copy_n(saved.EraseCount.begin() + kEraseCountDataOffset, bytes, workBuffer.begin());
    std::snprintf(name, sizeof name, kDumpEraseCountSentFormat, 0, 0);
    WriteDebugDump(name, workBuffer.data(), bytes);
    // The dumps before and after this write show the whole saved image and exactly the bytes sent.
    VC_GDP_WriteEraseCount(port, 0, 0, workBuffer.data(), sectors);
}

void RestoreSmart(int port, std::span<std::uint8_t> workBuffer, PortSaveAreas& saved) {
    // The whole saved SMART area is staged in the work buffer and sent as one sector.
    std::copy(saved.Smart.begin(), saved.Smart.end(), workBuffer.begin());
    VC_GDP_WriteSmartInfo(port, workBuffer.data(), 1);
    WriteDebugDump(kDumpSmart, workBuffer.data(), saved.Smart.size());
    // The flag is cleared once the sector has been written back.
    saved.SmartSaved = false;
}

}  // namespace

std::uint8_t PreFormatFlags(std::uint8_t execFlags, const PreFormatOptions& options,
                            bool keepFlag) {
    // The pre-format bit is always set; each chosen option and the keep flag OR in one more bit.
    std::uint8_t flags = execFlags | kExecPreFormat;
    if (options.EraseSearch) {
        flags |= kExecErase;
    }
    if (options.FactoryPlusNew) {
        flags |= kExecKeepGrownBad;
    }
    if (options.RepairUsed) {
        flags |= kExecRepair;
    }
    if (keepFlag) {
        flags |= kExecKeepPrevious;
    }
    return flags;
}

bool PreFormat(int port, std::span<std::uint8_t> workBuffer, const ProcedureContext& ctx,
               const PreFormatOptions& options) {
    // The failure path writes a full scan report into this buffer, so its size is checked before
    // anything runs.
    if (workBuffer.size() < kScanReportSize) {
        return false;
    }
    std::uint8_t execFlags = 0;
    // The flags the loader reports are the base for every program run below.
    if (!RunGdpProgram(port, ctx, execFlags)) {
        return false;
    }
    std::uint8_t status = 0;
    // The erase program runs without waiting (last argument false), with the erase bit added to
    // the loader's flags.
    if (options.EraseSearch &&
        !VA_GDP_ExecProg(port, kGdpEraseProgram, execFlags | kExecErase, status, false)) {
        return false;
    }
    const std::uint8_t flags = PreFormatFlags(execFlags, options, FlashStoresOf(port).KeepFlag);

    // A restore happens only when the port has save areas and its setting is on. Both restores
    // finish before the pre-format program starts.
    PortSaveAreas* saved = PortDeviceTable().SaveAreas(port);
    if (saved != nullptr && ctx.settings.EnKeepEraseCount != 0) {
        RestoreEraseCounts(port, workBuffer, *saved);
    }
    if (saved != nullptr && ctx.settings.EnKeepSmartInfo != 0) {
        RestoreSmart(port, workBuffer, *saved);
    }

    // This run waits; `status` receives the program's final status.
    if (!VA_GDP_ExecProg(port, kGdpPreFormatProgram, flags, status, true)) {
        return false;
    }
    if (status == kGdpPreFormatDone) {
        return true;
    }
    // The report area is zeroed first, so bytes the result read does not fill stay 0. The item
    // fails whether or not the read works.
    std::fill_n(workBuffer.data(), kScanReportSize, std::uint8_t{0});
    VC_GDP_GetResult(port, workBuffer.data());
    return false;
}

bool RebuildBadBlock(int port, std::span<std::uint8_t> workBuffer, const ProcedureContext& ctx,
                     bool useOldProgram) {
    if (!GetCodeBlocks(port, workBuffer, ctx)) {
        return false;
    }
    std::uint8_t execFlags = 0;
    // The && chain stops at the first failure, so the rebuild program runs only when loading
    // worked. It passes only on the rebuild-done status.
    const bool loaded = useOldProgram ? RunOldGdpProgram(port, ctx, execFlags)
                                      : RunGdpProgram(port, ctx, execFlags);
    std::uint8_t status = 0;
    return loaded && VA_GDP_ExecProg(port, kGdpRebuildProgram, execFlags, status, true) &&
           status == kGdpRebuildDone;
}

}  // namespace kv
