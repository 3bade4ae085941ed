/*
 * Runs program 1, the erase program. It clears the report and checks the channel and bank counts,
 * then the flags pick one of three jobs: erase every block through the bad-block scan, erase the
 * code blocks the image names, or commit a defect table that those code blocks already carry. The
 * reported time grows with the number of erased blocks but stops at the acknowledge limit.
 */
#include <algorithm>
#include <vector>

#include "emulator/diag/bad_block_scan.h"
#include "emulator/diag/code_blocks.h"
#include "emulator/diag/flash_checks.h"
#include "emulator/diag/programs.h"
#include "emulator/diag/table_pages.h"

namespace kv::emu {
namespace {

constexpr std::int64_t kAcknowledgeMs = 25;

// Builds the tables that belong to a defect table already in the code
// blocks; nothing to do when there is none or the tables are there.
bool CommitDefectTable(DiagSession& session, const std::vector<int>& blocks) {
    const int early = session.settings.tablePages[static_cast<std::size_t>(TablePage::Early)];
    DefectMap defects(session.view.channels(), session.view.banks());
    std::vector<int> open;
    for (int block : blocks) {
        // A code block whose early-table page is already programmed has its tables, so it is
        // passed over.
        if (session.nand.IsProgrammed({0, kCodeChipEnable, block, early})) {
            continue;
        }
        if (ReadStoredDefectTable(session, block, defects)) {
            open.push_back(block);
        }
    }
    // The false argument makes WriteSystemTables leave page 1 alone, because that page already
    // holds the stored table.
    return open.empty() || WriteSystemTables(session, defects, open, false);
}

}  // namespace

ProgramOutcome RunEraseProgram(DiagSession& session, std::uint8_t flags) {
    session.report.Clear();
    const ProgramOutcome failed{FailedStatus(1), 5};
    if (!CheckFlashCounts(session)) {
        return failed;
    }
    std::int64_t erased = 0;
    bool ok = true;
    if ((flags & kExecErase) != 0) {
        erased += ScanBadBlocks(session, true, true).blocksErased;
    } else if ((flags & kExecRepair) != 0) {
        ok = EraseCodeBlocks(session, NamedCodeBlocks(session), erased);
    } else {
        ok = CommitDefectTable(session, NamedCodeBlocks(session));
    }
    // For example, 2,560 erased blocks give 5 + 10 = 15 ms, while 10,240 erased blocks give 45 ms,
    // which is capped to 25.
    const std::int64_t duration = std::min<std::int64_t>(kAcknowledgeMs, 5 + erased / 256);
    return {ok ? kStatusEraseDone : FailedStatus(1), duration};
}

}  // namespace kv::emu
