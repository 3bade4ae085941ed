/*
 * Walks every block of the program's view, channel by channel and bank by bank, reaching each bank
 * through its chip enable, and classifies it into a fresh defect map. Blocks the drive lacks,
 * factory marks and known grown failures are classified without touching the flash. With erase,
 * every remaining block is erased; each attempt is counted and each failure is reported to the
 * session.
 */
#include "emulator/diag/bad_block_scan.h"

namespace kv::emu {

// For example, 8 channels × 4 banks × 1024 blocks gives 32768.
std::int64_t BlockRows(const FlashView& view) {
    return static_cast<std::int64_t>(view.channels()) * view.banks() * view.blocks();
}

ScanResult ScanBadBlocks(DiagSession& session, bool erase, bool keepGrown) {
    const FlashView& v = session.view;
    Nand& nand = session.nand;
    ScanResult result{DefectMap(v.channels(), v.banks()), 0};
    for (int c = 0; c < v.channels(); ++c) {
        for (int b = 0; b < v.banks(); ++b) {
            const int ce = v.chipEnable(b);
            for (int block = 0; block < v.blocks(); ++block) {
                if (!nand.InRange(c, ce, block)) {
                    result.defects.Add(c, b, block, DefectKind::EraseFail);
                    continue;
                }
                if (nand.IsFactoryBad(c, ce, block)) {
                    result.defects.Add(c, b, block, DefectKind::Factory);
                    continue;
                }
                if (nand.HasFailed(c, ce, block)) {
                    // Without erase or keepGrown, a grown bad block is skipped unlisted and is not
                    // erased.
                    if (keepGrown || erase) {
                        result.defects.Add(c, b, block, DefectKind::EraseFail);
                    }
                    continue;
                }
                if (!erase) {
                    continue;
                }
                // Counts attempts, failed ones included.
                ++result.blocksErased;
                if (nand.EraseBlock(c, ce, block) != NandStatus::Ok) {
                    result.defects.Add(c, b, block, DefectKind::EraseFail);
                    ReportRecord r;
                    r.code = Finding::BadBlock;
                    r.channel = static_cast<std::uint8_t>(c);
                    r.bank = static_cast<std::uint8_t>(b);
                    r.die = static_cast<std::uint8_t>(v.DieOf(block));
                    r.value = static_cast<std::uint16_t>(block);
                    session.report.Add(r);
                }
            }
        }
    }
    return result;
}

}  // namespace kv::emu
