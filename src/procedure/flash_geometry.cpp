/*
 * Decodes a type word into flash geometry through fixed tables, and packs blocks per die and pages
 * per block into one-byte geometry codes; both codes come from one private builder and differ only
 * in the page count passed to it.
 */
#include "procedure/flash_geometry.h"

namespace kv {
namespace {

constexpr std::uint16_t kSectorsPerPage[8] = {4, 8, 16, 32, 0, 0, 0, 0};
constexpr std::uint16_t kPagesPerBlock[8] = {64, 128, 256, 512, 0, 0, 0, 0};
// Index 4 gives 1024 rather than continuing the doubling; indexes 5 to 7 give 0, which Defined()
// reports.
constexpr std::uint16_t kBlocksPerCe[8] = {2048, 4096, 8192, 16384, 1024, 0, 0, 0};
constexpr std::uint8_t kDies[4] = {1, 2, 4, 0};

std::uint8_t CodeFor(const GeometryCodeInput& in, std::uint32_t pages) {
    if (in.Dies == 0) {
        return 0;
    }
    std::uint32_t blocks = 0;
    if (in.DieOffset != 0) {
        // With a die offset, the block count is two offsets per die, so blocks / Dies below is 2 ×
        // DieOffset; for example, 1024 gives 2048 per die.
        blocks = static_cast<std::uint32_t>(in.DieOffset) * 2u * in.Dies;
    } else {
        blocks = in.BlocksPerCe;
        if (in.ExtendBlocks != 0) {
            blocks *= 2u;
        }
    }
    const int a = LowBitIndex(blocks / in.Dies);
    const int b = LowBitIndex(pages);
    const bool plainClass2 = in.MakerClass == 2 && in.AltFamily == 0;
    // Example: 4096 blocks, 2 dies, 256 pages, maker class 1: a = 11, b = 8, so 0x10 | 4 | 2 =
    // 0x16.
    const int code = (plainClass2 ? 0 : 0x10) | (((a - 10) * 4) & 0x0F) | ((b - 6) & 0x03);
    return static_cast<std::uint8_t>(code);
}

}  // namespace

FlashGeometry DecodeTypeWord(std::uint16_t typeWord, bool halfPageBlock) {
    FlashGeometry g;
    g.SectorsPerPage = static_cast<std::uint8_t>(kSectorsPerPage[typeWord & 0x7]);
    g.TypePagesPerBlock = kPagesPerBlock[(typeWord >> 3) & 0x7];
    g.PagesPerBlock =
        halfPageBlock ? static_cast<std::uint16_t>(g.TypePagesPerBlock / 2) : g.TypePagesPerBlock;
    g.BlocksPerCe = kBlocksPerCe[(typeWord >> 6) & 0x7];
    g.Dies = kDies[(typeWord >> 9) & 0x3];
    g.Mlc = ((typeWord >> 11) & 0x1) != 0;
    g.MakerClass = static_cast<std::uint8_t>((typeWord >> 12) & 0xF);
    // Example: type word 0x0A52 gives 16 sectors, 256 pages, 4096 blocks, 2 dies and MLC, so 4096
    // / 2 / 2 = 1024; the Dies check stops die index 3 from dividing by zero.
    g.BlocksPerPlaneDie = g.Dies == 0 ? 0 : static_cast<std::uint16_t>(g.BlocksPerCe / 2 / g.Dies);
    return g;
}

std::uint8_t LowBitIndex(std::uint32_t value) {
    if (value == 0) {
        return 0;
    }
    std::uint8_t index = 0;
    while ((value & 1u) == 0) {
        value >>= 1;
        ++index;
    }
    return index;
}

std::uint8_t GeometryCode(const GeometryCodeInput& in) {
    return CodeFor(in, in.PagesPerBlock);
}

std::uint8_t GeometryCode2(const GeometryCodeInput& in) {
    std::uint32_t pages = in.PagesPerBlock;
    if (in.MakerClass == 2 &&
        (in.FlashInterface == 4 || in.FlashInterface == 5 || in.FlashInterface == 6)) {
        pages /= 2;
    }
    return CodeFor(in, pages);
}

}  // namespace kv
