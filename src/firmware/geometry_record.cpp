/*
 * Fills the geometry record of a controller image from the flash configuration and per-port
 * values. Many of its bytes are LowBitIndex results of configuration counts. The local helpers
 * derive the plane-unit block count, bank shift and family bits. SpareShift and PlaneUnitShift are
 * exported so other code can use the same values.
 */
#include "firmware/geometry_record.h"

#include <algorithm>
#include <cstring>

#include "firmware/byte_layout.h"
#include "procedure/flash_geometry.h"

namespace kv {
namespace {

std::uint32_t PlaneUnitBlocks(const FlashConfig& f) {
    // Guards the divisions below; with no dies, everything built on this count sees 0.
    if (f.Dies == 0) {
        return 0;
    }
    // With OnePlane 0 the blocks per CE are halved before being split across dies: 4096 blocks on
    // 2 dies give 1024, otherwise 2048.
    return f.OnePlane == 0 ? f.BlocksPerCe / 2u / f.Dies
                           : static_cast<std::uint32_t>(f.BlocksPerCe) / f.Dies;
}

std::uint8_t BankShift(const FlashConfig& f) {
    // One more is added when there is more than one die.
    return static_cast<std::uint8_t>(LowBitIndex(f.Banks) + (f.Dies > 1 ? 1 : 0));
}

std::uint8_t FamilyBits(const FlashConfig& f) {
    switch (f.MakerClass) {
        case 0:
        case 4:
            return 0x01;
        case 1:
            return 0x02;
        case 2:
            return 0x04;
        case 3:
            return f.AltFamily != 0 ? 0x04 : 0x02;
        default:
            return 0x00;
    }
}

}  // namespace

std::uint8_t PlaneUnitShift(const FlashConfig& flash) {
    return LowBitIndex(PlaneUnitBlocks(flash));
}

std::uint8_t SpareShift(const FlashConfig& f) {
    const std::uint32_t unit = f.LargeCapacity ? 8192u : 4096u;
    const std::uint32_t stripe = static_cast<std::uint32_t>(f.Channels) << BankShift(f);
    const int x = stripe == 0 ? 0 : LowBitIndex(unit / stripe);

    const std::uint32_t blocks = PlaneUnitBlocks(f);
    std::uint32_t d = 2;
    // 1/d < ResPercentage / 1000, that is 1000 < ResPercentage x d.
    while (!(1000u < static_cast<std::uint32_t>(f.ResPercentage) * d) && d * 2 <= blocks) {
        d *= 2;
    }
    const int y = static_cast<int>(LowBitIndex(blocks)) - static_cast<int>(LowBitIndex(d));
    int value = std::min(x, y);
    // From 68 up, the result is also capped at the plane-unit shift minus 4; a negative result
    // becomes 0.
    if (f.ResPercentage >= 68) {
        value = std::min(value, static_cast<int>(PlaneUnitShift(f)) - 4);
    }
    return static_cast<std::uint8_t>(std::max(value, 0));
}

void BuildGeometryRecord(const ImageContext& ctx, const PortImageState& port,
                         std::uint16_t firstFirmwarePage, std::uint8_t* r) {
    const FlashConfig& f = ctx.flash;
    r[0x00] = LowBitIndex(f.Channels);
    r[0x01] = BankShift(f);
    r[0x02] = f.OnePlane == 0 ? 1 : 0;
    r[0x03] = LowBitIndex(f.PagesPerBlock);
    r[0x04] = PlaneUnitShift(f);
    r[0x05] = LowBitIndex(f.SectorsPerPage);
    r[0x06] = SpareShift(f);
    r[0x07] = 8;
    r[0x08] = port.PortAttr;
    r[0x09] = f.DieOffset != 0 ? 1 : 0;
    r[0x0A] = LowBitIndex(f.Banks);
    // 2 when the bank shift plus the sector shift reaches 7, otherwise 1.
    r[0x0B] = r[0x01] + r[0x05] >= 7 ? 2 : 1;
    std::memcpy(r + 0x10, f.AsyncTiming, 7);
    r[0x17] = f.FeatureFlags;
    std::memcpy(r + 0x18, f.SyncTiming, 7);
    r[0x1F] = FamilyBits(f);
    for (int i = 0; i < 4; ++i) {
        // Only the low byte of the first eight system page values is kept, in two runs of four;
        // values 8 and 9 are stored whole as 16-bit fields.
        r[0x20 + i] = static_cast<std::uint8_t>(port.SysPageValues[i] & 0xFF);
        r[0x34 + i] = static_cast<std::uint8_t>(port.SysPageValues[4 + i] & 0xFF);
    }
    PutLe16(r + 0x24, f.ResPercentage);
    PutLe16(r + 0x26, firstFirmwarePage);
    PutLe16(r + 0x28, f.ExtendBlocks);
    PutLe16(r + 0x2A, f.DieOffset);
    PutLe16(r + 0x2C, port.SysPageValues[8]);
    PutLe16(r + 0x2E, port.SysPageValues[9]);
    // Maker classes 0 and 4, which share family bits 0x01, take 512; all others take 800.
    PutLe16(r + 0x30, f.MakerClass == 0 || f.MakerClass == 4 ? 512 : 800);
    r[0x32] = f.DriverSetting;
    r[0x33] = ctx.settings.BelmarSSD;
}

}  // namespace kv
