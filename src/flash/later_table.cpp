/*
 * Copies a drive's later (grown bad-block) tables to a text file and back. GetLaterTable runs the
 * GDP program and sets the flash geometry. It then reads the system parameter page of the first
 * code block to find each bank and die's later-table block. It scans that block's table pages and
 * keeps the newest slice per channel, then renders the text, keeps the result in the port's
 * LaterStore and writes the file. PutLaterTable checks the whole text first. It then rewrites the
 * system parameter page of every code block, keeping the other pages, and erases and writes each
 * unit's block. Both share the port's store from FlashStoresOf.
 */
#include "flash/later_table.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "device/debug_dump.h"
#include "device/dump_names.h"
#include "firmware/byte_layout.h"
#include "firmware/defect_table.h"
#include "firmware/table_signatures.h"
#include "flash/flash_scan_pages.h"
#include "flash/later_table_text.h"
#include "platform/file_system.h"
#include "procedure/flash_scan_stores.h"

namespace kv {
namespace {

// The system parameter page after its signature: u16 word 0 is the
// later-table block of bank 0 die 0, word 2 the base block of the others.
constexpr std::size_t kSysWord0 = kTableSignatureSize;
// The words are u16, so word 2 lies 4 bytes past word 0.
constexpr std::size_t kSysWord2 = kTableSignatureSize + 4;
// BuildSystemPage puts unit n's block at kSysWord0 + 4n, so the second unit's block lands exactly
// at kSysWord2.
constexpr std::size_t kSysEntrySize = 4;

std::size_t SliceBytes(const FlashConfig& flash) {
    // With 8 sectors per page a slice is 4096 bytes; a page set is Channels slices.
    return static_cast<std::size_t>(flash.SectorsPerPage) * 512;
}

std::span<std::uint8_t> Slice(std::vector<std::uint8_t>& pageSet, const FlashConfig& flash,
                              int channel) {
    // Channel c's slice starts at c × SliceBytes. `channel` must be below flash.Channels, and the
    // buffer must hold a full page set.
    return std::span<std::uint8_t>(pageSet).subspan(
        static_cast<std::size_t>(channel) * SliceBytes(flash), SliceBytes(flash));
}

// Returns true at the first channel whose slice has the later-table signature.
bool AnySliceCarriesLaterTable(std::vector<std::uint8_t>& pageSet, const FlashConfig& flash) {
    for (int c = 0; c < flash.Channels; ++c) {
        if (HasLaterTableSignature(Slice(pageSet, flash, c))) {
            return true;
        }
    }
    return false;
}

// Scans the table pages of one later-table block; the newest slice of each
// channel ends in `collection`. `lastPage` is the last page read.
bool CollectLaterTables(PortDrive& port, const FlashConfig& flash, std::uint8_t chipEnable,
                        std::uint16_t block, std::vector<std::uint8_t>& collection,
                        std::uint16_t& lastPage) {
    std::vector<std::uint8_t> pageSet = NewPageSet(flash);
    lastPage = 0;
    // Page 0 is never scanned. With PagesPerBlock of 1 or less the loop does not run and lastPage
    // stays 0.
    for (std::uint16_t page = 1; page < flash.PagesPerBlock; ++page) {
        if (!ReadPageSet(port, flash, chipEnable, block, page, pageSet)) {
            return false;
        }
        lastPage = page;
        // The first page with no table on any channel ends the scan, and it still counts as
        // lastPage. With tables on pages 1 to 3, lastPage is 4.
        if (!AnySliceCarriesLaterTable(pageSet, flash)) {
            break;
        }
        for (int c = 0; c < flash.Channels; ++c) {
            const auto slice = Slice(pageSet, flash, c);
            // A channel with a signature overwrites its slice of `collection`. Each channel
            // therefore keeps the slice from the last page that carried one, and channels never
            // seen keep the caller's contents.
            if (HasLaterTableSignature(slice)) {
                std::copy(slice.begin(), slice.end(), Slice(collection, flash, c).begin());
            }
        }
    }
    return true;
}

bool WriteText(const std::string& path, const std::string& text) {
    // Binary mode writes the CR LF line ends unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // Closing flushes the stream, so its state then covers the open, the write and the flush.
    return static_cast<bool>(out);
}

bool AllErased(const std::vector<std::uint8_t>& pageSet) {
    // A page set of all 0xFF bytes reads like an erased page.
    return std::all_of(pageSet.begin(), pageSet.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// Gives one code block a new system parameter page. The block's other pages
// are read first and written back after the erase, so the info page, the
// tables and the firmware stay where they were.
bool RewriteSystemPage(PortDrive& port, const ProcedureContext& ctx, std::uint16_t block,
                       const std::vector<std::uint8_t>& systemPage) {
    const FlashConfig& f = ctx.flash;
    const std::uint8_t ce = CodeChipEnable(f);
    std::vector<std::vector<std::uint8_t>> pages(f.PagesPerBlock);
    // Every page is read before the erase. A failed read returns while the block is still
    // untouched, at the cost of holding PagesPerBlock page sets in memory.
    for (std::uint16_t p = 0; p < f.PagesPerBlock; ++p) {
        pages[p] = NewPageSet(f);
        if (!ReadPageSet(port, f, ce, block, p, pages[p])) {
            return false;
        }
    }
    if (!EraseBlockAllChannels(port, f, ce, block)) {
        return false;
    }
    for (std::uint16_t p = 0; p < f.PagesPerBlock; ++p) {
        // The system parameter page is always written. Other pages are skipped when all 0xFF,
        // since the erased block already reads that way.
        const std::vector<std::uint8_t>& data = p == kSystemParameterPage ? systemPage : pages[p];
        if (p != kSystemParameterPage && AllErased(data)) {
            continue;
        }
        // Every kept page, firmware included, is written back with the table page parameters. A
        // failed write returns false with the pages after it not written.
        if (!WriteTablePageSet(port, f, ctx.settings, ce, block, p, data)) {
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> BuildSystemPage(const FlashConfig& flash, const LaterTableText& text) {
    // The buffer starts at 0xFF, so bytes left unfilled read as erased.
    std::vector<std::uint8_t> pageSet(ToolPageSetBytes(flash), 0xFF);
    for (int c = 0; c < flash.Channels; ++c) {
        const auto slice = Slice(pageSet, flash, c);
        // Every channel slice gets the same content: the signature, then the units' blocks in text
        // order at 4-byte steps, with units that would pass the slice's end dropped. Blocks 0x0123
        // and 0x0456 land where GetLaterTable reads word 0 and word 2. Bytes 2 and 3 of each entry
        // stay 0xFF.
        PutTableSignature(slice, kSystemParameterPage);
        std::size_t at = kSysWord0;
        for (const LaterTableUnit& unit : text.Units) {
            if (at + kSysEntrySize > slice.size()) {
                break;
            }
            PutLe16(slice.data() + at, unit.Block);
            at += kSysEntrySize;
        }
    }
    return pageSet;
}

bool WriteUnitTable(PortDrive& port, const ProcedureContext& ctx, const LaterTableUnit& unit,
                    bool last) {
    const FlashConfig& f = ctx.flash;
    std::vector<std::uint8_t> pageSet(ToolPageSetBytes(f), 0xFF);
    // Channels the unit does not list keep an all-0xFF slice.
    for (const LaterTableChannel& channel : unit.Channels) {
        BuildLaterTableSlice(channel, Slice(pageSet, f, channel.Channel));
    }
    // The parser holds the unit's bank below the geometry's bank count.
    const std::uint8_t ce = f.FwBankSet[unit.Bank];
    // The last unit's dump gets its own name.
    WriteDebugDump(port, last ? kDumpLaterTablePut2 : kDumpLaterTablePut1, pageSet.data(),
                   pageSet.size());
    // The table is written only if the erase succeeded.
    return EraseBlockAllChannels(port, f, ce, unit.Block) &&
           WriteTablePageSet(port, f, ctx.settings, ce, unit.Block, kLaterTablePage, pageSet);
}

}  // namespace

bool GetLaterTable(PortDrive& port, std::span<std::uint8_t> /*workBuffer*/,
                   const ProcedureContext& ctx, const std::string& textPath, int formatCode) {
    const FlashConfig& f = ctx.flash;
    const CodeBlockList& blocks = FlashStoresOf(port).Image.CodeBlocks;
    std::uint8_t execFlags = 0;
    // The cheap checks run before the GDP program. execFlags is filled but not used here.
    if (blocks.Count == 0 || ToolPageSetBytes(f) == 0 || !RunGdpProgram(port, ctx, execFlags)) {
        return false;
    }
    // The geometry is set before the first page read.
    UseFlashGeometry(port, f);
    std::vector<std::uint8_t> systemPage = NewPageSet(f);
    if (!ReadPageSet(port, f, CodeChipEnable(f), blocks.Blocks[0], kSystemParameterPage,
                     systemPage) ||
        !HasTableSignature(Slice(systemPage, f, 0), kSystemParameterPage)) {
        return false;
    }
    const std::uint16_t word0 = Le16(systemPage.data() + kSysWord0);
    const std::uint16_t word2 = Le16(systemPage.data() + kSysWord2);

    std::string text;
    // A versioned format starts with "V#" and its decimal code, for example "V#12"; any other
    // format leaves the first line empty.
    if (IsVersionedTableFormat(formatCode)) {
        char version[8];
        std::snprintf(version, sizeof version, "V#%d", formatCode);
        text += version;
    }
    text += "\r\n";
    // At most 8 banks are read. At least one die is assumed, so a zero-die configuration still
    // gives one pass per bank.
    const int banks = std::min<int>(f.Banks, 8);
    const int dies = std::max<int>(f.Dies, 1);
    for (int b = 0; b < banks; ++b) {
        for (int d = 0; d < dies; ++d) {
            // Only bank 0 die 0 uses word 0. Every other pair uses word2 + d × DieOffset,
            // independent of the bank. With word2 0x0200 and DieOffset 0x1000, die 1 gives 0x1200
            // and bank 1 die 0 gives 0x0200; since d < dies, d % dies is d.
            const std::uint16_t block =
                b == 0 && d == 0 ? word0
                                 : static_cast<std::uint16_t>((d % dies) * f.DieOffset + word2);
            char line[32];
            // "%4.4X" writes four upper-case hex digits, for example "S#1200".
            std::snprintf(line, sizeof line, "B#0%d\r\nD#0%d\r\nS#%4.4X\r\n", b, d % 10,
                          static_cast<unsigned>(block));
            text += line;
            // The zeroed collection has no signature, so channels without a table are written as a
            // bare "C#0c" line.
            std::vector<std::uint8_t> collection = NewPageSet(f);
            std::uint16_t lastPage = 0;
            if (!CollectLaterTables(port, f, f.FwBankSet[b], block, collection, lastPage)) {
                return false;
            }
            for (int c = 0; c < f.Channels; ++c) {
                AppendLaterTableChannel(text, c, Slice(collection, f, c));
            }
            char name[48];
            // The dump name carries bank, die and the last page scanned.
            std::snprintf(name, sizeof name, kDumpLaterTableGetFormat, b, d, lastPage);
            WriteDebugDump(port, name, collection.data(), collection.size());
            // Only pairs with a non-negative slot are kept, as a copy of the collection.
            const int slot = LaterTableSlot(b, d);
            if (slot >= 0) {
                FlashStoresOf(port).LaterStore[static_cast<std::size_t>(slot)] = collection;
            }
        }
    }
    // Any read failure returns before this, so no file is opened unless every bank and die was
    // read.
    return WriteText(textPath, text);
}

bool PutLaterTable(PortDrive& port, std::span<std::uint8_t> /*workBuffer*/,
                   const ProcedureContext& ctx, const std::string& textPath, std::string* error) {
    const FlashConfig& f = ctx.flash;
    // The code block list is copied, not referenced.
    const CodeBlockList blocks = FlashStoresOf(port).Image.CodeBlocks;
    std::string& fault = FlashStoresOf(port).TableFault;
    // Cleared on each call, so TableFault only ever holds this call's refusal.
    fault.clear();
    // Records the reason in the port's store and, when given, in `error`.
    const auto refuse = [&](std::string why) {
        fault = std::move(why);
        if (error != nullptr) {
            *error = fault;
        }
        return false;
    };
    std::string content;
    const platform::FileRead read = platform::ReadWholeFile(textPath, content);
    if (!read.ok) {
        return refuse("cannot be read: " + read.reason);
    }
    // The whole text is checked before the drive is touched: its form against
    // the geometry, then its blocks against the drive's code blocks, which
    // hold the system area and must never be erased for a later table.
    LaterTableText text;
    std::string why;
    // The geometry comes from the flash configuration, so banks, dies, channels and blocks are
    // checked against the drive's part.
    if (!ParseLaterTableText(content, LaterTableGeometryOf(f), text, &why)) {
        return refuse(why);
    }
    // A unit naming any code block is refused with the line of its S record.
    for (const LaterTableUnit& unit : text.Units) {
        if (std::find(blocks.Blocks, blocks.Blocks + blocks.Count, unit.Block) !=
            blocks.Blocks + blocks.Count) {
            char line[96];
            std::snprintf(line, sizeof line,
                          "line %d: block %04X of bank %d die %d is a code block of the drive",
                          unit.Line, static_cast<unsigned>(unit.Block), unit.Bank, unit.Die);
            return refuse(line);
        }
    }
    std::uint8_t execFlags = 0;
    // Failures from here on return false without setting a fault text.
    if (blocks.Count == 0 || !RunGdpProgram(port, ctx, execFlags)) {
        return false;
    }
    UseFlashGeometry(port, f);
    // The system page is built once, and the same page goes to every code block.
    const std::vector<std::uint8_t> systemPage = BuildSystemPage(f, text);
    // All code blocks are rewritten before any later-table block is erased.
    for (int i = 0; i < blocks.Count; ++i) {
        if (!RewriteSystemPage(port, ctx, blocks.Blocks[i], systemPage)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < text.Units.size(); ++i) {
        // Marks the last unit so its dump gets the other name.
        if (!WriteUnitTable(port, ctx, text.Units[i], i + 1 == text.Units.size())) {
            return false;
        }
    }
    return true;
}

}  // namespace kv
