/*
 * Reads what a running drive reports about itself and checks its system-area tables.
 * ReadSystemInfo reads the running firmware's header page into the work buffer. AdoptRunningHeader
 * decodes the flash configuration, code block list and version texts from that page. Page 0 of
 * each code block is then read until one starts with the model's blocks signature, and
 * AdoptInfoPage takes that page's file table and page list. CheckTables and DefectTablePresence
 * depend on the code block list that ReadSystemInfo leaves in the port's flash stores, and each
 * raw read first sets the port's vendor-access geometry from the flash configuration.
 */
#include "flash/system_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/debug_dump.h"
#include "device/dump_names.h"
#include "device/loader_mode.h"
#include "device/vendor_access.h"
#include "device/vendor_commands.h"
#include "firmware/byte_layout.h"
#include "firmware/flash_header.h"
#include "firmware/info_page.h"
#include "firmware/system_firmware_file.h"
#include "firmware/table_signatures.h"
#include "firmware/table_writing.h"
#include "procedure/flash_geometry.h"
#include "procedure/flash_scan_stores.h"

namespace kv {
namespace {

constexpr std::uint8_t kHeaderSelector = 3;
constexpr std::size_t kHeaderCodeBlocks = 0x510;
constexpr std::size_t kInfoFileCount = 0x230;
constexpr std::size_t kInfoFileTable = 0x238;
// End of the system page list, which holds two bytes per entry after kSystemPageListOffset;
// AdoptInfoPage refuses any page shorter than this.
constexpr std::size_t kInfoPageListEnd = kSystemPageListOffset + 2 * kSystemPageListLength;
constexpr std::uint8_t kSysAreaSelector = 0;

// Takes at most size bytes from offset and stops at the first zero byte, so a field filled to its
// full width yields all size characters. The caller must keep offset + size inside page.
std::string TextAt(std::span<const std::uint8_t> page, std::size_t offset, std::size_t size) {
    const char* at = reinterpret_cast<const char*>(page.data() + offset);
    return std::string(at, ::strnlen(at, size));
}

// Bit 0 is the least significant; for example, value 0x24 gives 1 for bits 2 and 5 and 0 for the
// rest.
bool Bit(std::uint8_t value, int bit) {
    return (value >> bit) & 1;
}

// Decodes the geometry fields from the type word and the half-page flag first, then feeds them,
// with die offset, extend blocks, family and interface, into both geometry codes; the codes
// therefore read the freshly stored values.
void RecomputeGeometry(FlashConfig& c) {
    const FlashGeometry g = DecodeTypeWord(c.TypeWord, c.HalfPageBlock != 0);
    c.BlocksPerCe = g.BlocksPerCe;
    c.BlocksPerPlaneDie = g.BlocksPerPlaneDie;
    c.PagesPerBlock = g.PagesPerBlock;
    c.TypePagesPerBlock = g.TypePagesPerBlock;
    c.Dies = g.Dies;
    c.SectorsPerPage = g.SectorsPerPage;
    c.Mlc = g.Mlc;
    c.MakerClass = g.MakerClass;
    GeometryCodeInput code;
    code.BlocksPerCe = c.BlocksPerCe;
    code.PagesPerBlock = c.PagesPerBlock;
    code.Dies = c.Dies;
    code.DieOffset = c.DieOffset;
    code.ExtendBlocks = c.ExtendBlocks;
    code.MakerClass = c.MakerClass;
    code.AltFamily = c.AltFamily;
    code.FlashInterface = c.FlashInterface;
    c.GeometryCode = GeometryCode(code);
    c.GeometryCode2 = GeometryCode2(code);
}

// The terminating zero is compared too, so "AB" matches a page beginning A, B, 0 but not one
// beginning A, B, C.
bool StartsWithText(std::span<const std::uint8_t> page, const char* text) {
    const std::size_t n = std::strlen(text) + 1;
    return page.size() >= n && std::memcmp(page.data(), text, n) == 0;
}

}  // namespace

bool AdoptRunningHeader(std::span<const std::uint8_t> header, FlashConfig& flash,
                        CodeBlockList& codeBlocks, RunningSystemInfo& info) {
    if (header.size() < kRunningHeaderBytes) {
        return false;
    }
    // h points at the flash header inside the page; every byte field below is read relative to it.
    const std::uint8_t* h = header.data() + kFlashHeaderOffset;
    flash.TypeWord = Le16(h);
    // The low nibble of byte 2 is the interface and bit 5 is the family flag.
    flash.FlashInterface = h[2] & 0x0F;
    flash.AltFamily = Bit(h[2], 5) ? 1 : 0;
    flash.Channels = h[3];
    flash.Banks = h[4];
    flash.EccMode = h[5];
    flash.DrvCurrent = h[6];
    // The value is split across two bytes: low at h[8], high at h[0x1A]; for example, 0x14 and
    // 0x01 give 0x0114 = 276.
    flash.ResPercentage = static_cast<std::uint16_t>(h[8] | (h[0x1A] << 8));
    for (int i = 0; i < 3; ++i) {
        flash.OptionFlags[i] = Bit(h[9], i) ? 1 : 0;
    }
    // Option 3 is kept only with exactly two banks; with any other bank count it is 0 whatever bit
    // 3 says.
    flash.OptionFlags[3] = flash.Banks == 2 && Bit(h[9], 3) ? 1 : 0;
    flash.OptionFlags[kOptionScramble] = Bit(h[9], 4) ? 1 : 0;
    flash.OptionFlags[kOptionRemap] = Bit(h[9], 5) ? 1 : 0;
    flash.OptionFlags[6] = Bit(h[9], 6) ? 1 : 0;
    // SpareAttr is only ever set here, never cleared, so a 1 from earlier survives a header whose
    // bit 7 is clear.
    if (Bit(h[9], 7)) {
        flash.SpareAttr = 1;
    }
    // Bits 0..6 of byte 0x0A fill options 8..14; bit 7 is not read.
    for (int i = 0; i < 7; ++i) {
        flash.OptionFlags[8 + i] = Bit(h[0x0A], i) ? 1 : 0;
    }
    flash.CeCount = h[0x0B];
    flash.FeatureFlags2 = h[0x0C];
    flash.FeatureFlags3 = h[0x0D];
    std::memcpy(flash.FwBankSet, header.data() + kSysBankSetOffset, sizeof flash.FwBankSet);

    // The list is reset first, so a header with 0xFFFF in its first slot leaves Count at 0, which
    // makes CheckTables and DefectTablePresence give up.
    codeBlocks = CodeBlockList{};
    for (int i = 0; i < kMaxCodeBlocks; ++i) {
        const std::uint16_t block = Le16(header.data() + kHeaderCodeBlocks + 2 * i);
        // Count grows with each accepted block; for example, blocks 12, 13, 0xFFFF give Count 2.
        if (block == 0xFFFF) {
            break;
        }
        codeBlocks.Blocks[i] = block;
        codeBlocks.Count = static_cast<std::uint8_t>(i + 1);
    }

    info.Version = TextAt(header, kSysVersionOffset, kSysVersionSize);
    info.FormatCode = TextAt(header, kSysFormatCodeOffset, kSysFormatCodeSize);
    // Only three model-code characters are taken, and they select the loader signatures stored
    // into flash below.
    info.ModelCode = TextAt(header, kSysModelCodeOffset, 3);
    info.BuildTag = TextAt(header, kSysBuildTagOffset, kSysBuildTagSize);
    const LoaderSignatures signatures = LoaderSignaturesForModel(info.ModelCode);
    PutText(reinterpret_cast<std::uint8_t*>(flash.BlocksSignature), sizeof flash.BlocksSignature,
            signatures.Blocks);
    PutText(reinterpret_cast<std::uint8_t*>(flash.ConfigSignature), sizeof flash.ConfigSignature,
            signatures.Config);
    // This runs last because it reads TypeWord, FlashInterface and AltFamily as set above.
    RecomputeGeometry(flash);
    return true;
}

void AdoptInfoPage(std::span<const std::uint8_t> infoPage, RunningSystemInfo& info) {
    if (infoPage.size() < kInfoPageListEnd) {
        return;
    }
    // The count byte is capped at kMaxFirmwareFiles so Files is never overrun; each entry is four
    // bytes, start page then page count, both little-endian.
    const int files = std::min<int>(infoPage[kInfoFileCount], kMaxFirmwareFiles);
    info.FileCount = files;
    for (int f = 0; f < files; ++f) {
        info.Files[f].StartPage = Le16(infoPage.data() + kInfoFileTable + 4 * f);
        info.Files[f].PageCount = Le16(infoPage.data() + kInfoFileTable + 4 * f + 2);
    }
    for (int i = 0; i < kSystemPageListLength; ++i) {
        info.SystemPageList[i] = Le16(infoPage.data() + kSystemPageListOffset + 2 * i);
    }
    // Set only when the page was long enough; a short page leaves info untouched.
    info.InfoPageFound = true;
}

// In loader mode the block is used as is. Maker class 2 with type word 0x2000 or above outside the
// alternate family groups blocks in runs of 2·BlocksPerPlaneDie and shifts each run down; with
// 1024, block 2100 gives 2100 % 2048 + 1·1024 = 1076. Otherwise two blocks share a pair, so block
// 7 gives 3, and callers pass block & 1 as the plane.
std::uint16_t PlanePairNumber(const FlashConfig& flash, std::uint16_t block, bool loaderMode) {
    if (loaderMode) {
        return block;
    }
    if (flash.MakerClass == 2 && flash.TypeWord >= 0x2000 && flash.AltFamily == 0 &&
        flash.BlocksPerPlaneDie != 0) {
        const std::uint32_t b = flash.BlocksPerPlaneDie;
        return static_cast<std::uint16_t>((block % (2 * b)) + (block / (2 * b)) * b);
    }
    return static_cast<std::uint16_t>(block / 2);
}

bool ReadSystemAreaPage(int port, const FlashConfig& flash, std::uint16_t block, std::uint16_t page,
                        std::span<std::uint8_t> pageSet) {
    // The sector count covers all channels; for example, 2 channels with 4 sectors per page need
    // 8·512 = 4096 bytes. A zero channel or sector count refuses the read.
    const std::uint32_t sectors = static_cast<std::uint32_t>(flash.Channels) * flash.SectorsPerPage;
    if (sectors == 0 || pageSet.size() < static_cast<std::size_t>(sectors) * 512) {
        return false;
    }
    SetVaFlashGeometry(port, VaGeometryOf(flash));
    return VA_ReadSysArea(port, kSysAreaSelector, PlanePairNumber(flash, block, false),
                          static_cast<std::uint8_t>(block & 1), page, flash.EccMode,
                          flash.OptionFlags[kOptionScramble], pageSet, sectors);
}

bool ReadSystemInfo(int port, std::span<std::uint8_t> workBuffer, FlashConfig& flash,
                    RunningSystemInfo& info) {
    // Cleared first, so a failed read leaves it empty with InfoPageFound false.
    info = RunningSystemInfo{};
    if (workBuffer.size() < kRunningHeaderBytes ||
        VC_SYS_ReadMem(port, kHeaderSelector, 0, workBuffer.data(), kRunningHeaderSectors) !=
            kCommandOk) {
        return false;
    }
    // The list goes straight into the port's stores, where CheckTables and DefectTablePresence
    // later read it.
    CodeBlockList& blocks = FlashStoresOf(port).Image.CodeBlocks;
    if (!AdoptRunningHeader(workBuffer.first(kRunningHeaderBytes), flash, blocks, info)) {
        return false;
    }
    // This must follow AdoptRunningHeader, because the geometry comes from the configuration just
    // decoded.
    SetVaFlashGeometry(port, VaGeometryOf(flash));
    std::vector<std::uint8_t> page(kRunningHeaderBytes, 0);
    // Blocks are tried in order, each with its own fixed ECC and scramble arguments; an unreadable
    // block is skipped, and the first carrying the signature supplies the info page and its index.
    for (int i = 0; i < std::min<int>(blocks.Count, kMaxCodeBlocks); ++i) {
        const std::uint16_t block = blocks.Blocks[i];
        if (!VA_ReadSysArea(port, kSysAreaSelector, PlanePairNumber(flash, block, false),
                            static_cast<std::uint8_t>(block & 1), 0, 3, 0, page,
                            kRunningHeaderSectors)) {
            continue;
        }
        // Every page that reads is dumped, with or without the signature.
        WriteDebugDump(kDumpSystemRead, page.data(), page.size());
        if (StartsWithText(page, flash.BlocksSignature)) {
            AdoptInfoPage(page, info);
            info.InfoPageBlockIndex = i;
            break;
        }
    }
    // True even when no block had an info page; InfoPageFound tells the two apart.
    return true;
}

bool CheckTables(int port, std::span<std::uint8_t> workBuffer, FlashConfig& flash,
                 const SettingsBlock& settings) {
    if (workBuffer.size() < kLoaderScratchSize || !EnterVendorMode(port, workBuffer.data())) {
        return false;
    }
    RunningSystemInfo info;
    if (!ReadSystemInfo(port, workBuffer, flash, info)) {
        return false;
    }
    const CodeBlockList& blocks = FlashStoresOf(port).Image.CodeBlocks;
    if (blocks.Count == 0) {
        return false;
    }
    // One slice is one channel's page, and the page set holds Channels slices back to back.
    const std::size_t sliceBytes = static_cast<std::size_t>(flash.SectorsPerPage) * 512;
    std::vector<std::uint8_t> pageSet(sliceBytes * flash.Channels, 0);
    for (int page : {kDefectTablePage, kEarlyTablePage, kRemapTablePage}) {
        if (page == kRemapTablePage && settings.RemapEnable == 0) {
            continue;
        }
        if (!ReadSystemAreaPage(port, flash, blocks.Blocks[0], static_cast<std::uint16_t>(page),
                                pageSet)) {
            continue;
        }
        // Every channel's slice must carry the page's signature, and the first slice that lacks it
        // ends the whole check.
        for (int c = 0; c < flash.Channels; ++c) {
            if (!HasTableSignature(std::span<const std::uint8_t>(pageSet).subspan(
                                       static_cast<std::size_t>(c) * sliceBytes, sliceBytes),
                                   page)) {
                workBuffer[0] = static_cast<std::uint8_t>(page);
                return false;
            }
        }
    }
    return true;
}

// Reads page 1 with VA_ReadPages across all channels; one slice carrying the signature is enough,
// unlike CheckTables, which needs every slice to carry it.
int DefectTablePresence(int port, const FlashConfig& flash) {
    const CodeBlockList& blocks = FlashStoresOf(port).Image.CodeBlocks;
    std::vector<std::uint8_t> pageSet(PageSetBytes(flash), 0);
    if (blocks.Count == 0 || pageSet.empty()) {
        return 2;
    }
    SetVaFlashGeometry(port, VaGeometryOf(flash));
    FlashAddress address;
    address.Channel = flash.Channels;
    address.Block = blocks.Blocks[0];
    address.Page = kDefectTablePage;
    address.Options[0] = flash.EccMode;
    address.Options[1] = TableFlagsByte(flash);
    address.Options[2] = flash.SectorsPerPage;
    if (!VA_ReadPages(port, address, pageSet, false)) {
        return 2;
    }
    // The page set is split into equal slices, one per channel.
    const std::size_t sliceBytes = pageSet.size() / flash.Channels;
    for (int c = 0; c < flash.Channels; ++c) {
        if (HasTableSignature(std::span<const std::uint8_t>(pageSet).subspan(
                                  static_cast<std::size_t>(c) * sliceBytes, sliceBytes),
                              kDefectTablePage)) {
            return 1;
        }
    }
    return 2;
}

}  // namespace kv
