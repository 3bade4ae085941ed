/*
 * Finds and judges the reliability-test record a drive keeps near the top of chip enable 0.
 * CheckRdtResult loads the diagnostic program, sets the flash geometry and makes one probe read.
 * It then walks downward from the last extended block to RdtSearchFloor, reading through
 * ReadRecordPage. In LTS mode the first block whose page 2 starts "LTSM" is judged by
 * LtsVerdictOfPage. Otherwise a block whose page 0 and last page start "RDTM" is judged by
 * RdtVerdictOfHeader, and its record page gives the serial text. Every read reuses the one page
 * buffer, so each check sees the latest read.
 */
#include "flash/rdt_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/debug_log.h"
#include "device/vendor_access.h"
#include "device/vendor_access_wait.h"
#include "device/vendor_commands.h"
#include "firmware/byte_layout.h"
#include "firmware/table_writing.h"

namespace kv {
namespace {

constexpr std::uint16_t kProbePage = 8;
constexpr std::uint32_t kProbeSectors = 8;
constexpr std::uint16_t kLtsPage = 2;
constexpr std::size_t kRecordPageOffset = 808;
constexpr std::size_t kSerialOffset = 24;
constexpr std::size_t kSerialArea = 1040;
constexpr std::int64_t kSearchStepWaitMs = 10;

// A page shorter than 4 bytes never matches.
bool HasMagic(std::span<const std::uint8_t> page, const char* magic) {
    return page.size() >= 4 && std::memcmp(page.data(), magic, 4) == 0;
}

// One page of channel 0, bank 0, with the RDT page read.
bool ReadRecordPage(PortDrive& port, int block, int page, std::span<std::uint8_t> into,
                    std::uint32_t sectors) {
    FlashAddress address;
    address.Channel = 0;
    address.Block = static_cast<std::uint16_t>(block);
    address.Page = static_cast<std::uint16_t>(page);
    // Only kCommandOk counts as success; any other result is a failed read.
    return VC_FLH_ReadPageRdt(port, address, into.data(), sectors) == kCommandOk;
}

}  // namespace

int RdtVerdictOfHeader(std::span<const std::uint8_t> page) {
    if (page.size() < 7) {
        return kRdtNoRecord;
    }
    // Bits 0, 1, 2 and 5 of byte 6 are tested in that order and the first set one decides. For
    // example, 0x06 gives kRdtFlagBit1. A byte with none of these bits set passes.
    const std::uint8_t flags = page[6];
    if (flags & 0x01) {
        return kRdtFlagBit0;
    }
    if (flags & 0x02) {
        return kRdtFlagBit1;
    }
    if (flags & 0x04) {
        return kRdtFlagBit2;
    }
    if (flags & 0x20) {
        return kRdtFlagBit5;
    }
    return kRdtPass;
}

int LtsVerdictOfPage(std::span<const std::uint8_t> page) {
    if (page.size() < 5) {
        return kLtsNoRecord;
    }
    const std::uint8_t progress = page[4];
    // Bits 0 and 1 must both be set before bit 2 counts: 0x01 is not run, 0x03 is not passed, 0x07
    // passes.
    if ((progress & 3) != 3) {
        return kLtsNotRun;
    }
    if ((progress & 4) == 0) {
        return kLtsNotPassed;
    }
    return kRdtPass;
}

int RdtSearchFloor(int blocksPerCe) {
    // An integer ceiling of nine tenths: 1000 gives 9009 / 10 = 900, and 1001 gives 9018 / 10 =
    // 901.
    return (blocksPerCe * 9 + 9) / 10;
}

std::string RdtSerialText(std::span<const std::uint8_t> page) {
    if (page.size() <= kSerialOffset) {
        return "";
    }
    // The scan area is 1,040 bytes unless the page ends sooner. A 100-byte page leaves 76 bytes.
    const std::size_t area = std::min(kSerialArea, page.size() - kSerialOffset);
    const char* at = reinterpret_cast<const char*>(page.data() + kSerialOffset);
    // strnlen stops at the first zero byte or the area's end. A 60-character serial is then cut to
    // 49.
    const std::size_t n = std::min(::strnlen(at, area), kRdtSerialCapacity);
    return std::string(at, n);
}

RdtCheckResult CheckRdtResult(PortDrive& port, std::span<std::uint8_t> /*workBuffer*/,
                              const ProcedureContext& ctx, const std::string& expectedSerial,
                              bool ltsMode) {
    RdtCheckResult result;
    // Every early return, and every break before a judgement, keeps this mode's no-record verdict.
    result.Verdict = ltsMode ? kLtsNoRecord : kRdtNoRecord;
    const FlashConfig& flash = ctx.flash;
    std::uint8_t execFlags = 0;
    if (flash.SectorsPerPage == 0 || !RunGdpProgram(port, ctx, execFlags)) {
        return result;
    }
    SetVaFlashGeometry(port, VaGeometryOf(flash));
    const std::uint32_t pageSectors = flash.SectorsPerPage;
    // The buffer holds at least 8 sectors, so the 8-sector probe fits even when pages are smaller.
    // For example, 4 sectors per page gives 4,096 bytes.
    std::vector<std::uint8_t> page(std::max<std::size_t>(pageSectors, kProbeSectors) * 512, 0);
    // If the probe read fails, the check returns before the search.
    if (!ReadRecordPage(port, 0, kProbePage, page, kProbeSectors)) {
        return result;
    }
    const int floor = RdtSearchFloor(flash.BlocksPerCe);
    // With 1000 blocks per chip enable and 24 extended blocks, the search runs from block 1023
    // down to 900.
    for (int b = flash.BlocksPerCe + flash.ExtendBlocks - 1; b >= 0 && b >= floor; --b) {
        // A failed wait ends the check with the no-record verdict.
        if (!PortWait(port, kSearchStepWaitMs)) {
            return result;
        }
        // Each block's reads are preceded by turning the vendor feature off, then on.
        VA_SetVendorFeature(port, false);
        VA_SetVendorFeature(port, true);
        if (ltsMode) {
            if (!ReadRecordPage(port, b, kLtsPage, page, 1)) {
                // A failed read ends the whole search rather than moving to the next block.
                break;
            }
            if (!HasMagic(page, "LTSM")) {
                continue;
            }
            // The first "LTSM" page ends the search, whatever its verdict.
            result.Verdict = LtsVerdictOfPage(page);
            result.Passed = result.Verdict == kRdtPass;
            break;
        }
        if (!ReadRecordPage(port, b, 0, page, pageSectors)) {
            break;
        }
        if (!HasMagic(page, "RDTM")) {
            continue;
        }
        const int verdict = RdtVerdictOfHeader(page);
        // A failing flag ends the search with that verdict; no serial number is read.
        if (verdict != kRdtPass) {
            result.Verdict = verdict;
            break;
        }
        // The copy of the header in the block's last page shows the record
        // set is complete; without it the search goes on.
        if (!ReadRecordPage(port, b, flash.PagesPerBlock - 1, page, pageSectors) ||
            !HasMagic(page, "RDTM")) {
            continue;
        }
        // A little-endian page number at byte 808 of the last page names the record page. It is
        // read into the same buffer.
        const std::uint16_t recordPage = Le16(page.data() + kRecordPageOffset);
        if (!ReadRecordPage(port, b, recordPage, page, pageSectors)) {
            break;
        }
        result.Verdict = kRdtPass;
        result.Passed = true;
        result.SerialText = RdtSerialText(page);
        OutputDbgMsg(port, kRdtSerialLogFormat, result.SerialText.c_str());
        // The first n characters of the expected serial are compared with the n-character record
        // serial. An expected serial shorter than n mismatches. An empty record serial always
        // matches.
        if (ctx.settings.EnNoCheckRDTSn == 0 &&
            expectedSerial.compare(0, result.SerialText.size(), result.SerialText) != 0) {
            result.Verdict = kRdtSerialMismatch;
        }
        break;
    }
    return result;
}

}  // namespace kv
