/*
 * Chooses, erases and fills the code blocks on kCodeChipEnable, the blocks that hold the system
 * tables. FirstGoodBlocks and NamedCodeBlocks pick the blocks; EraseCodeBlocks or
 * PrepareCodeBlocks clear them. WriteSystemTables then builds each table's per-channel slices and
 * programs one page per table on every channel of every code block. ReadStoredDefectTable reads a
 * stored defect table back into a map.
 */
#include "emulator/diag/code_blocks.h"

#include <algorithm>

#include "emulator/diag/table_pages.h"

namespace kv::emu {
namespace {

// A block counts only if it is in range, not factory-bad and not failed on each channel. With no
// channels the answer is false.
bool GoodOnEveryChannel(const Nand& nand, const FlashView& view, int chipEnable, int block) {
    for (int c = 0; c < view.channels(); ++c) {
        if (!nand.InRange(c, chipEnable, block) || nand.IsFactoryBad(c, chipEnable, block) ||
            nand.HasFailed(c, chipEnable, block)) {
            return false;
        }
    }
    return view.channels() > 0;
}

// The first bank mapped to the chip enable, or -1 when none is. Callers then skip defect entries
// or report bank 0.
int BankOfChipEnable(const FlashView& view, int chipEnable) {
    for (int b = 0; b < view.banks(); ++b) {
        if (view.chipEnable(b) == chipEnable) {
            return b;
        }
    }
    return -1;
}

int SearchLimit(const FlashView& view) {
    return std::min(kCodeBlockSearch, view.blocks());
}

// A TableDamage fault matches by the code block's position in the list, not its block number, and
// by the table's number.
bool HasFault(const DriveProfile& profile, int codeBlock, int page) {
    for (const Fault& f : profile.faults) {
        if (f.kind == FaultKind::TableDamage && f.first == codeBlock && f.second == page) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<int> FirstGoodBlocks(const Nand& nand, const FlashView& view) {
    std::vector<int> blocks;
    // Takes the first good blocks in order, up to kCodeBlockCount, within the search limit.
    for (int block = 0; block < SearchLimit(view) && blocks.size() < kCodeBlockCount; ++block) {
        if (GoodOnEveryChannel(nand, view, kCodeChipEnable, block)) {
            blocks.push_back(block);
        }
    }
    return blocks;
}

// Keeps the settings' order, skipping 0xFFFF and repeats: {5, 0xFFFF, 5, 9} gives {5, 9}. Only an
// empty result falls back to the first good blocks.
std::vector<int> NamedCodeBlocks(const DiagSession& session) {
    std::vector<int> blocks;
    for (std::uint16_t b : session.settings.codeBlocks) {
        if (b != 0xFFFF && std::find(blocks.begin(), blocks.end(), b) == blocks.end()) {
            blocks.push_back(b);
        }
    }
    if (blocks.empty()) {
        blocks = FirstGoodBlocks(session.nand, session.view);
    }
    return blocks;
}

// Erases each block on every channel and adds every attempt to the caller's running count. It
// keeps going after a failure and returns false if any erase failed. Defects are added only when a
// map is given and the chip enable has a bank.
bool EraseCodeBlocks(DiagSession& session, const std::vector<int>& blocks, std::int64_t& erased,
                     DefectMap* defects) {
    const int bank = BankOfChipEnable(session.view, kCodeChipEnable);
    bool ok = true;
    for (int block : blocks) {
        for (int c = 0; c < session.view.channels(); ++c) {
            ++erased;
            if (session.nand.EraseBlock(c, kCodeChipEnable, block) != NandStatus::Ok) {
                ok = false;
                ReportRecord r;
                r.code = Finding::BadBlock;
                r.channel = static_cast<std::uint8_t>(c);
                r.value = static_cast<std::uint16_t>(block);
                session.report.Add(r);
                if (defects != nullptr && bank >= 0) {
                    defects->Add(c, bank, block, DefectKind::EraseFail);
                }
            }
        }
    }
    return ok;
}

std::vector<int> PrepareCodeBlocks(DiagSession& session, DefectMap& defects) {
    const FlashView& view = session.view;
    const int bank = BankOfChipEnable(view, kCodeChipEnable);
    std::vector<int> blocks;
    for (int block = 0; block < SearchLimit(view) && blocks.size() < kCodeBlockCount; ++block) {
        bool listed = false;
        for (int c = 0; c < view.channels(); ++c) {
            listed = listed || defects.Has(c, bank, block);
        }
        // A block listed on any channel, or bad on any channel, is passed over without an erase.
        if (listed || !GoodOnEveryChannel(session.nand, view, kCodeChipEnable, block)) {
            continue;
        }
        bool erased = true;
        for (int c = 0; c < view.channels(); ++c) {
            if (session.nand.EraseBlock(c, kCodeChipEnable, block) != NandStatus::Ok) {
                erased = false;
                defects.Add(c, bank, block, DefectKind::EraseFail);
                ReportRecord r;
                r.code = Finding::BadBlock;
                r.channel = static_cast<std::uint8_t>(c);
                r.bank = static_cast<std::uint8_t>(bank < 0 ? 0 : bank);
                r.value = static_cast<std::uint16_t>(block);
                session.report.Add(r);
            }
        }
        // A block that fails on one channel is dropped, although its other channels stay erased.
        if (erased) {
            blocks.push_back(block);
        }
    }
    // A short list is reported as a missing code page but still returned for use.
    if (blocks.size() < kCodeBlockCount) {
        ReportRecord r;
        r.code = Finding::PageMissing;
        r.value = static_cast<std::uint16_t>(PageKind::Code);
        session.report.Add(r);
    }
    return blocks;
}

// Searches from just past the highest code block; code blocks {2, 3} start the search at 4. A
// block qualifies only if it is in range, unlisted and not failed on every channel and bank.
// Returns -1 when none is found, which makes WriteSystemTables fail.
int PickLaterTableBlock(const Nand& nand, const FlashView& view, const DefectMap& defects,
                        const std::vector<int>& codeBlocks) {
    const int first =
        codeBlocks.empty() ? 0 : *std::max_element(codeBlocks.begin(), codeBlocks.end()) + 1;
    for (int block = first; block < view.blocks(); ++block) {
        bool good = true;
        for (int c = 0; c < view.channels() && good; ++c) {
            for (int b = 0; b < view.banks() && good; ++b) {
                good = nand.InRange(c, view.chipEnable(b), block) && !defects.Has(c, b, block) &&
                       !nand.HasFailed(c, view.chipEnable(b), block);
            }
        }
        if (good) {
            return block;
        }
    }
    return -1;
}

bool ReadStoredDefectTable(const DiagSession& session, int block, DefectMap& into) {
    const FlashView& view = session.view;
    const int page = session.settings.tablePages[static_cast<std::size_t>(TablePage::Defect)];
    std::vector<std::uint8_t> slice(static_cast<std::size_t>(session.nand.geometry().pageBytes()));
    DefectMap found(view.channels(), view.banks());
    for (int c = 0; c < view.channels(); ++c) {
        const PageAddress at{c, kCodeChipEnable, block, page};
        // Any channel whose defect page is beyond the block, unprogrammed, unreadable or
        // unparsable fails the whole read.
        if (page >= view.pagesPerBlock || !session.nand.IsProgrammed(at) ||
            session.nand.ReadPage(at, slice) != NandStatus::Ok ||
            !ReadDefectTable(slice, c, found)) {
            return false;
        }
    }
    // Entries are merged into the caller's map only after every channel has read cleanly, so a
    // failed read leaves into unchanged.
    for (int c = 0; c < view.channels(); ++c) {
        for (int b = 0; b < view.banks(); ++b) {
            for (const auto& [number, kind] : found.At(c, b)) {
                into.Add(c, b, number, kind);
            }
        }
    }
    return view.channels() > 0;
}

bool WriteSystemTables(DiagSession& session, const DefectMap& defects,
                       const std::vector<int>& codeBlocks, bool withDefectTable) {
    const FlashView& view = session.view;
    Nand& nand = session.nand;
    const std::size_t driveBytes = static_cast<std::size_t>(nand.geometry().pageBytes());
    // Slices are at most one drive page; the rest of each written page is padded.
    const std::size_t sliceBytes = std::min(static_cast<std::size_t>(view.pageBytes()), driveBytes);

    auto tableFail = [&](int channel) {
        ReportRecord r;
        r.code = Finding::BuildTableFail;
        r.channel = static_cast<std::uint8_t>(channel);
        session.report.Add(r);
        return false;
    };
    const int laterBlock = PickLaterTableBlock(nand, view, defects, codeBlocks);
    if (laterBlock < 0) {
        return tableFail(0);
    }
    std::vector<std::pair<TablePage, PageSet>> tables;
    int failedChannel = 0;
    PageSet set;
    // The defect table is always built, so a failure to build it aborts even when withDefectTable
    // leaves it unwritten.
    if (!BuildDefectTable(defects, view, sliceBytes, set, failedChannel)) {
        return tableFail(failedChannel);
    }
    if (withDefectTable) {
        tables.emplace_back(TablePage::Defect, std::move(set));
    }
    if (!BuildEarlyTable(defects, view, sliceBytes, set, failedChannel)) {
        return tableFail(failedChannel);
    }
    tables.emplace_back(TablePage::Early, std::move(set));
    if (session.settings.remap()) {
        tables.emplace_back(TablePage::Remap, BuildRemapTable(view.channels(), sliceBytes));
    }
    tables.emplace_back(TablePage::SystemParameter,
                        BuildSystemParameterPage(view, laterBlock, sliceBytes));
    if (session.smart) {
        tables.emplace_back(TablePage::Smart,
                            BuildSmartPage(view.channels(), *session.smart, sliceBytes));
    }

    std::vector<std::uint8_t> page(driveBytes);
    for (std::size_t i = 0; i < codeBlocks.size(); ++i) {
        const int block = codeBlocks[i];
        for (const auto& [table, slices] : tables) {
            const int number = static_cast<int>(table);
            const int pageNo = session.settings.tablePages[static_cast<std::size_t>(number)];
            // Damage injected by a fault flips every bit of the first byte.
            const bool damaged = HasFault(session.profile, static_cast<int>(i), number);
            for (int c = 0; c < view.channels(); ++c) {
                const auto& slice = slices[static_cast<std::size_t>(c)];
                // Bytes past the slice are padded with 0xFF.
                std::fill(page.begin(), page.end(), std::uint8_t{0xFF});
                std::copy(slice.begin(), slice.end(), page.begin());
                if (damaged) {
                    page[0] = static_cast<std::uint8_t>(page[0] ^ 0xFF);
                }
                // A table page number beyond the block counts as out of range. The first failure
                // of any kind stops the write and leaves the pages already programmed in place.
                const NandStatus st =
                    pageNo < view.pagesPerBlock
                        ? nand.ProgramPage({c, kCodeChipEnable, block, pageNo}, page)
                        : NandStatus::OutOfRange;
                if (st != NandStatus::Ok) {
                    ReportRecord r;
                    r.code = Finding::BadPage;
                    r.channel = static_cast<std::uint8_t>(c);
                    r.value = static_cast<std::uint16_t>(block);
                    r.page = static_cast<std::uint8_t>(pageNo);
                    r.error = static_cast<std::uint8_t>(st);
                    session.report.Add(r);
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace kv::emu
