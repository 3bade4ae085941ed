// The bad-block scan of a pre-format or rebuild: every block of every bank
// on every channel the program sees.
//   - a factory-marked block is listed as kind 9;
//   - a block that failed a program or erase before (a grown bad block the
//     drive already knows) is listed as kind 4 when `keepGrown` asks for the
//     grown bad blocks as well, or when `erase` tries it again (it fails
//     again); otherwise the tables hold the factory marks alone;
//   - with `erase`, every other block is erased; one that fails now is listed
//     as kind 4 and reported (record 7);
//   - a block the drive does not have (the image names more blocks than the
//     chip enable holds) does not answer and is listed as kind 4.
#pragma once

#include "emulator/diag/defect_map.h"
#include "emulator/diag/diag_session.h"

namespace kv::emu {

struct ScanResult {
    DefectMap defects;
    std::int64_t blocksErased = 0;
};

ScanResult ScanBadBlocks(DiagSession& session, bool erase, bool keepGrown);

// Blocks the program addresses on every bank of every channel it sees.
std::int64_t BlockRows(const FlashView& view);

}  // namespace kv::emu
