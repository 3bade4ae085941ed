/*
 * Moves "page sets" between a buffer and flash: one page on every channel at the same block and
 * page, stored channel after channel, each slice SectorsPerPage × 512 bytes. Reads and writes
 * build a FlashAddress and hand only the first page set of the buffer to the vendor access page
 * loops. Both refuse a buffer shorter than one page set and a geometry that gives zero bytes.
 * UseFlashGeometry passes the configuration's geometry to the port; the later-table tools call it
 * before any transfer.
 */
#include "flash/flash_scan_pages.h"

#include <algorithm>
#include <cstring>

#include "device/vendor_access.h"
#include "device/vendor_commands.h"

namespace kv {

std::size_t ToolPageSetBytes(const FlashConfig& flash) {
    // The product is computed in size_t. For example, 4 channels × 8 sectors × 512 = 16384 bytes.
    // It is 0 when either count is 0.
    return static_cast<std::size_t>(flash.Channels) * flash.SectorsPerPage * 512u;
}

std::vector<std::uint8_t> NewPageSet(const FlashConfig& flash) {
    return std::vector<std::uint8_t>(ToolPageSetBytes(flash), 0);
}

void UseFlashGeometry(PortDrive& port, const FlashConfig& flash) {
    VaFlashGeometry g;
    g.Channels = flash.Channels;
    g.SectorsPerPage = flash.SectorsPerPage;
    g.AccessMode = flash.EccMode;
    // Copies only as many bytes as the smaller of the two signature arrays, so neither array is
    // read or written past its end.
    std::memcpy(g.LoaderSignature, flash.BlocksSignature,
                std::min(sizeof g.LoaderSignature, sizeof flash.BlocksSignature));
    SetVaFlashGeometry(port, g);
}

std::uint8_t EccFrameSectors(const FlashConfig& flash) {
    // With ECC mode 3 and 8 sectors per page the frame is 8; with any other mode it is 4 whatever
    // the page size.
    return flash.EccMode == 3 ? flash.SectorsPerPage : std::uint8_t{4};
}

std::uint8_t CodeChipEnable(const FlashConfig& flash) {
    return flash.FwBankSet[0];
}

std::uint8_t TablePageFlags(const FlashConfig& flash, const SettingsBlock& settings) {
    // The int product is cut to its low byte. For example, a selected option byte of 1 with
    // ScrambleEnable 1 gives 2 | 1 = 3.
    return static_cast<std::uint8_t>((flash.OptionFlags[kOptionSelected] * 2) |
                                     settings.ScrambleEnable);
}

bool WriteTablePageSet(PortDrive& port, const FlashConfig& flash, const SettingsBlock& settings,
                       std::uint8_t chipEnable, std::uint16_t block, std::uint16_t page,
                       std::span<const std::uint8_t> pageSet) {
    // Table writes always use the whole page as the ECC frame, not the EccFrameSectors value that
    // ReadPageSet uses.
    return WritePageSet(port, flash, chipEnable, block, page, flash.EccMode,
                        TablePageFlags(flash, settings), flash.SectorsPerPage, pageSet);
}

bool ReadPageSet(PortDrive& port, const FlashConfig& flash, std::uint8_t chipEnable,
                 std::uint16_t block, std::uint16_t page, std::span<std::uint8_t> pageSet) {
    if (pageSet.size() < ToolPageSetBytes(flash) || ToolPageSetBytes(flash) == 0) {
        return false;
    }
    FlashAddress a;
    a.Channel = flash.Channels;  // all channels
    a.Bank = chipEnable;
    a.Block = block;
    a.Page = page;
    a.Options[0] = flash.EccMode;
    // Reads take the scramble option byte as their flags, while table writes use TablePageFlags.
    a.Options[1] = flash.OptionFlags[kOptionScramble];
    a.Options[2] = EccFrameSectors(flash);
    return VA_ReadPages(port, a, pageSet.first(ToolPageSetBytes(flash)), false);
}

bool WritePageSet(PortDrive& port, const FlashConfig& flash, std::uint8_t chipEnable,
                  std::uint16_t block, std::uint16_t page, std::uint8_t eccMode, std::uint8_t flags,
                  std::uint8_t eccFrame, std::span<const std::uint8_t> pageSet) {
    const std::size_t bytes = ToolPageSetBytes(flash);
    if (pageSet.size() < bytes || bytes == 0) {
        return false;
    }
    FlashAddress a;
    a.Channel = flash.Channels;
    a.Bank = chipEnable;
    a.Block = block;
    a.Page = page;
    a.Options[0] = eccMode;
    a.Options[1] = flags;
    a.Options[2] = eccFrame;
    // The last argument counts 512-byte sectors across all channels; 16384 bytes gives 32.
    return VA_WritePages(port, a, pageSet.first(bytes), static_cast<std::uint32_t>(bytes / 512));
}

bool EraseBlockAllChannels(PortDrive& port, const FlashConfig& flash, std::uint8_t chipEnable,
                           std::uint16_t block) {
    // As with the page transfers, the channel count is passed as the channel. Only kCommandOk
    // counts as success.
    return VC_FLH_EraseBlock(port, flash.Channels, chipEnable, block) == kCommandOk;
}

}  // namespace kv
