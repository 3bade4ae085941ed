/*
 * Counts a port's bad blocks by category for each channel and bank. CountBadBlocks first finds the
 * code block whose page 0 carries the loader signature and keeps its defect and early tables in
 * the port's stores. It then loads the later tables named by the system parameter page. For models
 * other than 415, it asks the drive for each chip enable and channel's bad block list and
 * classifies each block by the early and later tables. For model 415, it counts early table
 * entries and the bad unit records of one answer. BadBlockCounts holds the counters, and
 * SumBadBlocks adds them up per category.
 */
#include "flash/count_bad_blocks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/debug_dump.h"
#include "device/dump_names.h"
#include "device/vendor_access.h"
#include "device/vendor_access_boolean_forms.h"
#include "firmware/byte_layout.h"
#include "firmware/table_signatures.h"
#include "firmware/table_writing.h"
#include "flash/system_check.h"
#include "procedure/flash_scan_stores.h"

namespace kv {
namespace {

// Each bad block answer is 64 sectors, or 32768 bytes, and the work buffer must hold at least
// that.
constexpr std::uint32_t kBadBlockInfoSectors = 64;
constexpr std::size_t kBadBlockInfoBytes = kBadBlockInfoSectors * 512;
constexpr std::size_t kLaterCountOffset = 16;
constexpr std::size_t kLaterEntriesOffset = 32;
constexpr char kSystemParameterSignature[] = "SYSPKVR51X-V001";

std::span<const std::uint8_t> SliceOf(const std::vector<std::uint8_t>& pageSet,
                                      std::size_t sliceBytes, int channel) {
    // Returns the channel's slice of a page set. It is empty when the slice size is 0 or the slice
    // would run past the set, for example channel 3 of a two-channel set.
    const std::size_t at = static_cast<std::size_t>(channel) * sliceBytes;
    if (sliceBytes == 0 || at + sliceBytes > pageSet.size()) {
        return {};
    }
    return std::span<const std::uint8_t>(pageSet).subspan(at, sliceBytes);
}

// Page 0 of the code blocks until one carries the loader signature.
bool FindLoaderBlock(int port, const FlashConfig& flash, const CodeBlockList& blocks,
                     std::vector<std::uint8_t>& pageSet, int& found) {
    // Stops at the first matching block, leaving `pageSet` holding its page 0; the comparison
    // includes the signature's terminating zero.
    for (int i = 0; i < std::min<int>(blocks.Count, kMaxCodeBlocks); ++i) {
        if (ReadSystemAreaPage(port, flash, blocks.Blocks[i], 0, pageSet) &&
            std::memcmp(pageSet.data(), flash.BlocksSignature,
                        std::strlen(flash.BlocksSignature) + 1) == 0) {
            found = i;
            return true;
        }
    }
    return false;
}

// The later tables of every (bank, die) that the system parameter page
// names: the last page of the block whose slices carry the later signature.
void ReadLaterTables(int port, const FlashConfig& flash, const std::vector<std::uint8_t>& sysPage,
                     PortFlashStores& stores) {
    // Each slice is an even share of the page per channel, with the channel count clamped to at
    // least 1 so the division never divides by zero.
    const std::size_t sliceBytes = sysPage.size() / std::max<int>(flash.Channels, 1);
    // Nothing is loaded unless the page starts with the system parameter signature and a slice
    // holds the signature plus three 16-bit words.
    if (sliceBytes < kTableSignatureSize + 6 ||
        std::memcmp(sysPage.data(), kSystemParameterSignature, kTableSignatureSize) != 0) {
        return;
    }
    const std::uint8_t* words = sysPage.data() + kTableSignatureSize;
    std::vector<std::uint8_t> pageSet(sysPage.size(), 0);
    for (int bank = 0; bank < flash.Banks; ++bank) {
        for (int die = 0; die < flash.Dies; ++die) {
            const int slot = LaterTableSlot(bank, die);
            if (slot < 0) {
                continue;
            }
            // Bank 0, die 0 uses the first word as its block. Every other pair uses the word at +4
            // plus die times DieOffset; for example, DieOffset 0x800, die 1 and word 0x12 give
            // block 0x812.
            const std::uint16_t block =
                bank == 0 && die == 0 ? Le16(words)
                                      : static_cast<std::uint16_t>(
                                            (die % flash.Dies) * flash.DieOffset + Le16(words + 4));
            // The slot is cleared first, so it stays empty when page 1 fails or carries no
            // signature.
            stores.LaterStore[static_cast<std::size_t>(slot)].clear();
            // Pages from 1 on are read until a read fails or no channel's slice has the later
            // signature. The store keeps the last page that had one.
            for (int page = 1; page < flash.PagesPerBlock; ++page) {
                FlashAddress address;
                address.Channel = flash.Channels;
                // The bank goes through the firmware bank set, indexed modulo 8.
                address.Bank = flash.FwBankSet[bank & 7];
                address.Block = block;
                address.Page = static_cast<std::uint16_t>(page);
                address.Options[0] = flash.EccMode;
                address.Options[1] = TableFlagsByte(flash);
                address.Options[2] = flash.SectorsPerPage;
                if (!VA_ReadPages(port, address, pageSet, false)) {
                    break;
                }
                char name[48];
                std::snprintf(name, sizeof name, kDumpLaterBlockFormat, bank, die, page);
                WriteDebugDump(name, pageSet.data(), pageSet.size());
                bool any = false;
                for (int c = 0; c < flash.Channels; ++c) {
                    any = any || HasLaterTableSignature(SliceOf(pageSet, sliceBytes, c));
                }
                if (!any) {
                    break;
                }
                stores.LaterStore[static_cast<std::size_t>(slot)] = pageSet;
            }
        }
    }
}

}  // namespace

// Negative sizes are clamped to 0. The counters are laid out by channel first, then bank, then
// category slot, and all start at zero.
BadBlockCounts::BadBlockCounts(int channels, int banks)
    : channels_(std::max(channels, 0)),
      banks_(std::max(banks, 0)),
      counts_(static_cast<std::size_t>(channels_) * banks_ * kBadBlockCategorySlots, 0) {}

// Out-of-range indexes read as 0.
std::uint32_t BadBlockCounts::Get(int channel, int bank, int slot) const {
    if (channel < 0 || channel >= channels_ || bank < 0 || bank >= banks_ || slot < 0 ||
        slot >= kBadBlockCategorySlots) {
        return 0;
    }
    return counts_[(static_cast<std::size_t>(channel) * banks_ + bank) * kBadBlockCategorySlots +
                   slot];
}

void BadBlockCounts::Add(int channel, int bank, int slot, std::uint32_t n) {
    // Out-of-range indexes are ignored.
    if (channel < 0 || channel >= channels_ || bank < 0 || bank >= banks_ || slot < 0 ||
        slot >= kBadBlockCategorySlots) {
        return;
    }
    counts_[(static_cast<std::size_t>(channel) * banks_ + bank) * kBadBlockCategorySlots + slot] +=
        n;
}

int BadBlockCategory(int type) {
    // Types 9, 4, 3, 5 and 1 become categories 0..4, and any other type gives -1.
    switch (type) {
        case 9:
            return 0;
        case 4:
            return 1;
        case 3:
            return 2;
        case 5:
            return 3;
        case 1:
            return 4;
        default:
            return -1;
    }
}

int BadBlockType(std::span<const std::uint8_t> earlySlice, std::span<const std::uint8_t> laterSlice,
                 int chipEnable, std::uint16_t block) {
    // The type is 9 when the early slice lists the block under this chip enable. A later table
    // entry for the block overrides that, and with several entries the last one wins. Otherwise
    // the type is kUnknownBadBlockType.
    int type = kUnknownBadBlockType;
    if (earlySlice.size() >= kTableSignatureSize) {
        int bank = -1;
        // The entries after the signature are little-endian words. A high byte of 0xFB sets the
        // current bank from the low byte, 0xFE ends the list, and any other word is a block number
        // with bit 15 masked off. Entries before the first bank marker belong to no bank and never
        // match.
        for (std::size_t at = kTableSignatureSize; at + 2 <= earlySlice.size(); at += 2) {
            const std::uint16_t entry = Le16(earlySlice.data() + at);
            const std::uint8_t high = static_cast<std::uint8_t>(entry >> 8);
            if (high == 0xFB) {
                bank = entry & 0xFF;
            } else if (high == 0xFE) {
                break;
            } else if (bank == chipEnable && (entry & 0x7FFF) == block) {
                type = 9;
                break;
            }
        }
    }
    if (laterSlice.size() >= kLaterEntriesOffset && HasLaterTableSignature(laterSlice)) {
        // The count at offset 16 is capped by how many 4-byte entries fit after offset 32; each
        // entry is a block word followed by its type byte.
        const std::size_t room = (laterSlice.size() - kLaterEntriesOffset) / 4;
        const std::size_t count =
            std::min<std::size_t>(Le16(laterSlice.data() + kLaterCountOffset), room);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* e = laterSlice.data() + kLaterEntriesOffset + i * 4;
            if (Le16(e) == block) {
                type = e[2];
            }
        }
    }
    return type;
}

void CountBadBlockAnswer(std::span<const std::uint8_t> answer,
                         std::span<const std::uint8_t> earlySlice,
                         std::span<const std::uint8_t> laterSlice, int channel, int chipEnable,
                         BadBlockCounts& counts) {
    if (answer.size() < 8 || counts.Banks() == 0) {
        return;
    }
    // The count word at offset 4 is capped by the 4-byte records that fit after the 8-byte head,
    // and each record starts with the block number.
    const std::size_t room = (answer.size() - 8) / 4;
    const std::size_t count = std::min<std::size_t>(Le16(answer.data() + 4), room);
    // The counters of a chip enable index sit under its bank.
    const int bank = chipEnable % counts.Banks();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t block = Le16(answer.data() + 8 + i * 4);
        const int type = BadBlockType(earlySlice, laterSlice, chipEnable, block);
        const int category = BadBlockCategory(type);
        // Unknown types are reported on the console and not counted.
        if (category < 0) {
            std::printf(kBadBlockTypeErrorFormat, type);
            continue;
        }
        counts.Add(channel, bank, category);
    }
}

void CountEarlyTableEntries(std::span<const std::uint8_t> earlySlice, int channel,
                            BadBlockCounts& counts) {
    if (earlySlice.size() < kTableSignatureSize || counts.Banks() == 0) {
        return;
    }
    // Unlike in BadBlockType, entries before any bank marker count under bank 0, and markers wrap
    // modulo the bank count. Every block entry goes to category 0.
    int bank = 0;
    for (std::size_t at = kTableSignatureSize; at + 2 <= earlySlice.size(); at += 2) {
        const std::uint16_t entry = Le16(earlySlice.data() + at);
        const std::uint8_t high = static_cast<std::uint8_t>(entry >> 8);
        if (high == 0xFB) {
            bank = (entry & 0xFF) % counts.Banks();
        } else if (high == 0xFE) {
            break;
        } else {
            counts.Add(channel, bank, 0);
        }
    }
}

void CountBadUnits(std::span<const std::uint8_t> answer, std::size_t recordBytes,
                   BadBlockCounts& counts) {
    if (answer.size() < 4 || recordBytes < 4) {
        return;
    }
    // The record count word at offset 0 is capped by how many records fit after a 4-byte head.
    const std::size_t room = (answer.size() - 4) / recordBytes;
    const std::size_t records = std::min<std::size_t>(Le16(answer.data()), room);
    for (std::size_t r = 0; r < records; ++r) {
        const std::uint8_t* record = answer.data() + 4 + r * recordBytes;
        for (int c = 0; c < counts.Channels(); ++c) {
            for (int ce = 0; ce < counts.Banks(); ++ce) {
                // The byte at 3 + ce is passed as the category slot, the same for every channel;
                // slots outside the counter range are dropped by Add.
                const std::size_t at = 3 + static_cast<std::size_t>(ce);
                if (at < recordBytes) {
                    counts.Add(c, ce, record[at]);
                }
            }
        }
    }
}

BadBlockSums SumBadBlocks(const BadBlockCounts& counts) {
    BadBlockSums sums{};
    // Adds up every channel's and bank's counter for each of the first kBadBlockCategories slots.
    for (int k = 0; k < kBadBlockCategories; ++k) {
        for (int c = 0; c < counts.Channels(); ++c) {
            for (int b = 0; b < counts.Banks(); ++b) {
                sums[static_cast<std::size_t>(k)] += counts.Get(c, b, k);
            }
        }
    }
    return sums;
}

bool CountBadBlocks(int port, std::span<std::uint8_t> workBuffer, const FlashConfig& flash,
                    const std::string& modelCode, BadBlockCounts& counts, BadBlockSums& sums,
                    std::string* text) {
    // The header text is appended even when counting then fails.
    if (text != nullptr) {
        *text += kErrTypeHeader;
    }
    const std::size_t setBytes = PageSetBytes(flash);
    if (setBytes == 0 || workBuffer.size() < kBadBlockInfoBytes) {
        return false;
    }
    PortFlashStores& stores = FlashStoresOf(port);
    // The list is copied, so later changes to the store do not affect the loop.
    const CodeBlockList blocks = stores.Image.CodeBlocks;
    std::vector<std::uint8_t> pageSet(setBytes, 0);
    int loaderBlock = -1;
    if (!FindLoaderBlock(port, flash, blocks, pageSet, loaderBlock)) {
        return false;
    }
    const std::uint16_t block = blocks.Blocks[loaderBlock];
    // The stores keep at most kTableStoreSize bytes of each page set.
    const std::size_t keep = std::min(setBytes, kTableStoreSize);
    if (!ReadSystemAreaPage(port, flash, block, kDefectTablePage, pageSet)) {
        return false;
    }
    stores.DefectStore.assign(pageSet.begin(), pageSet.begin() + static_cast<std::ptrdiff_t>(keep));
    WriteDebugDump(kDumpDefectTable, pageSet.data(), pageSet.size());
    if (!ReadSystemAreaPage(port, flash, block, kEarlyTablePage, pageSet)) {
        return false;
    }
    stores.EarlyStore.assign(pageSet.begin(), pageSet.begin() + static_cast<std::ptrdiff_t>(keep));
    WriteDebugDump(kDumpEarlyTable, pageSet.data(), pageSet.size());
    // A missing system parameter page is not a failure; the later tables are just left as they
    // were.
    if (ReadSystemAreaPage(port, flash, block, kSystemParameterPage, pageSet)) {
        ReadLaterTables(port, flash, pageSet, stores);
    }

    const std::size_t sliceBytes = static_cast<std::size_t>(flash.SectorsPerPage) * 512;
    const std::span<std::uint8_t> answer = workBuffer.first(kBadBlockInfoBytes);
    // Only the first three characters of the model code choose the path.
    if (modelCode.substr(0, 3) != "415") {
        const int chipEnables = flash.Banks * flash.Dies;
        for (int n = 0; n < chipEnables; ++n) {
            // Chip enable n maps to bank n % Banks and die n / Banks; for example, with 2 banks, n
            // = 3 is bank 1, die 1.
            const int slot = LaterTableSlot(n % flash.Banks, n / flash.Banks);
            const std::vector<std::uint8_t> none;
            // Without a slot the later slice is empty, so only the early table classifies blocks.
            const std::vector<std::uint8_t>& later =
                slot >= 0 ? stores.LaterStore[static_cast<std::size_t>(slot)] : none;
            for (int c = 0; c < flash.Channels; ++c) {
                // Each channel and chip enable gets one answer in the same work buffer, so it is
                // counted before the next read.
                if (!va::VC_GDP_ReadBadBlockInfo(port, static_cast<std::uint8_t>(c),
                                                 static_cast<std::uint8_t>(n), 0, answer.data(),
                                                 kBadBlockInfoSectors)) {
                    return false;
                }
                char name[40];
                std::snprintf(name, sizeof name, kDumpSystemBlockFormat, c, n);
                WriteDebugDump(name, answer.data(), answer.size());
                CountBadBlockAnswer(answer, SliceOf(stores.EarlyStore, sliceBytes, c),
                                    SliceOf(later, sliceBytes, c), c, n, counts);
            }
        }
    } else {
        std::vector<std::uint8_t> defect(kTableStoreSize, 0);
        // The defect store is copied into a zeroed buffer of the full table size for the dump.
        std::copy(stores.DefectStore.begin(), stores.DefectStore.end(), defect.begin());
        WriteDebugDump(kDumpDefect, defect.data(), defect.size());
        for (int c = 0; c < flash.Channels; ++c) {
            CountEarlyTableEntries(SliceOf(stores.EarlyStore, sliceBytes, c), c, counts);
        }
        if (!va::VC_GDP_ReadBadBlockInfo(port, 0, 0, 0, answer.data(), kBadBlockInfoSectors)) {
            return false;
        }
        WriteDebugDump(kDumpBadUnit, answer.data(), answer.size());
        // Records are 19 bytes long when flash ID byte 3 or 4 is nonzero, and 7 bytes otherwise.
        const bool longRecords = flash.FlashId[3] != 0 || flash.FlashId[4] != 0;
        CountBadUnits(answer, longRecords ? 19 : 7, counts);
    }
    // The sums cover everything in `counts`, including any counts it held before this call.
    sums = SumBadBlocks(counts);
    return true;
}

}  // namespace kv
