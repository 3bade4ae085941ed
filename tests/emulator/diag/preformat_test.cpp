// Program 3, the pre-format: scan, limits, code blocks and the tables it
// writes, checked byte by byte on the flash.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "diag_test_support.h"

namespace kv::emu::test {
namespace {

// Flag byte passed to program 3 to ask for the pre-format. Other tests OR 0x01, 0x04 and 0x10 onto
// it, and a run with 0x00 alone is expected to fail and program nothing.
constexpr std::uint8_t kPreFormat = 0x08;

// Entries of a defect-table slice: bank -> block -> (die x 16 + plane, kind).
using DefectEntries = std::map<int, std::map<int, std::pair<int, int>>>;

// Skips the 16 bytes from the slice start and walks 4-byte entries; a trailing piece shorter than
// 4 bytes is ignored. ended stays false when the slice runs out before an end entry. Entries that
// come before any bank entry are filed under bank -1. For example, FB A0 01 xx followed by an
// entry whose first two bytes read as 100 and whose last two are 00 09 gives entries[1][100] = {0,
// 9}.
DefectEntries ParseDefectSlice(const Bytes& slice, bool& ended) {
    DefectEntries entries;
    ended = false;
    int bank = -1;
    for (std::size_t at = 16; at + 4 <= slice.size(); at += 4) {
        if (slice[at] == 0xFE && slice[at + 1] == 0xD1) {
            ended = true;
            break;
        }
        if (slice[at] == 0xFB && slice[at + 1] == 0xA0) {
            bank = slice[at + 2];
            // Creates the bank even if no block follows it, so a bank with no defects still counts
            // in entries.size().
            entries[bank];
            continue;
        }
        entries[bank][Le16At(slice, at)] = {slice[at + 2], slice[at + 3]};
    }
    return entries;
}

// Early-table slice: marker value -> blocks (bit 15 kept).
std::map<int, std::vector<int>> ParseEarlySlice(const Bytes& slice, bool& ended) {
    // Same walk in 16-bit words. A high byte of FE ends the table, and a high byte of FB opens the
    // list whose index is the low byte. Every other word is stored whole, so a flagged block reads
    // as 0x8000 | 77 = 32845 rather than 77.
    std::map<int, std::vector<int>> entries;
    ended = false;
    int marker = -1;
    for (std::size_t at = 16; at + 2 <= slice.size(); at += 2) {
        const int v = Le16At(slice, at);
        if ((v & 0xFF00) == 0xFE00) {
            ended = true;
            break;
        }
        if ((v & 0xFF00) == 0xFB00) {
            marker = v & 0xFF;
            // Keeps an empty list for an index with no blocks, as the two-die test needs for index
            // 0.
            entries[marker];
            continue;
        }
        entries[marker].push_back(v);
    }
    return entries;
}

// Adds two named blocks as channel, chip enable, block on top of the per-die count. Block 1 on
// channel 2, chip enable 0 is the one that shifts the code blocks.
DriveProfile ProfileWithBadBlocks() {
    DriveProfile profile;
    profile.factoryBadPerDie = 12;
    profile.factoryBadBlocks = {{2, 0, 1}, {3, 1, 4095}};
    return profile;
}

TEST(DiagPreFormat, DefectAndEarlyTablesListExactlyTheFactoryBadBlocks) {
    DiagBench bench(ProfileWithBadBlocks());
    bench.Jump();
    const auto run = bench.Exec(3, kPreFormat);
    ASSERT_TRUE(run.started);
    EXPECT_GT(run.busyReads, 0);
    ASSERT_EQ(run.status, 0x0A);
    // The first result byte is the record count, which other tests read as 1 or 2; zero means a
    // clean run.
    EXPECT_EQ(bench.Result()[0], 0);

    // Code blocks: the first four blocks good on every channel of chip
    // enable 0; block 1 is factory bad on channel 2.
    std::vector<int> code;
    // Takes the first four blocks that are good on all four channels of chip enable 0. A block bad
    // on any single channel is skipped everywhere, so block 1 falls out and code[1] becomes 2. The
    // loop relies on four such blocks existing.
    for (int block = 0; code.size() < 4; ++block) {
        bool good = true;
        for (int c = 0; c < 4; ++c) {
            good = good && !bench.nand().IsFactoryBad(c, 0, block);
        }
        if (good) {
            code.push_back(block);
        }
    }
    EXPECT_EQ(code[1], 2);
    // The drive's system blocks must match this list, order included.
    EXPECT_EQ(bench.SysBlocks(), code);

    // The expected contents of each bank's list, taken from the whole factory plan and grouped by
    // channel and chip enable.
    std::map<std::tuple<int, int>, std::set<int>> seeded;
    for (const BlockAddress& a : bench.nand().plan().factory) {
        seeded[{a.channel, a.chipEnable}].insert(a.block);
    }
    // Each code block carries its own copy on every channel: page 1 holds the defect table, page 2
    // the early table and page 4 the system page, with pages 3 and 5 left blank here.
    for (int block : code) {
        for (int c = 0; c < 4; ++c) {
            const Bytes defect = bench.Page(c, 0, block, 1);
            ASSERT_TRUE(StartsWith(defect, kDefectSignature)) << block << "/" << c;
            bool ended = false;
            const DefectEntries entries = ParseDefectSlice(defect, ended);
            EXPECT_TRUE(ended);
            // One bank entry for each of the two chip enables. Each channel's copy lists only that
            // channel's bad blocks.
            ASSERT_EQ(entries.size(), 2u);
            for (int b = 0; b < 2; ++b) {
                std::set<int> listed;
                for (const auto& [blk, e] : entries.at(b)) {
                    listed.insert(blk);
                    // On a one-die part the die x 16 + plane byte reduces to the plane, which is
                    // the block's low bit; block 4095 gives 1. Kind 9 marks a factory block, and
                    // the grown-block tests expect 4.
                    EXPECT_EQ(e.first, blk & 1) << "die 0, plane of block " << blk;
                    EXPECT_EQ(e.second, 9);
                }
                EXPECT_EQ(listed, (seeded[{c, b}])) << "channel " << c << " bank " << b;
            }

            const Bytes early = bench.Page(c, 0, block, 2);
            ASSERT_TRUE(StartsWith(early, kEarlySignature));
            const auto earlyEntries = ParseEarlySlice(early, ended);
            EXPECT_TRUE(ended);
            ASSERT_EQ(earlyEntries.size(), 2u);
            for (int b = 0; b < 2; ++b) {
                const auto& blocks = earlyEntries.at(b);
                // The early table must list the same blocks as the defect table; only the set is
                // compared, not the order.
                EXPECT_EQ(std::set<int>(blocks.begin(), blocks.end()), (seeded[{c, b}]));
            }

            const Bytes sys = bench.Page(c, 0, block, 4);
            ASSERT_TRUE(StartsWith(sys, kSystemSignature));
            // The later tables go to the first block after the code blocks
            // that is good everywhere.
            const int later = Le16At(sys, 16);
            EXPECT_GT(later, code.back());
            EXPECT_EQ(Le16At(sys, 20), later);
            for (int ch = 0; ch < 4; ++ch) {
                for (int ce = 0; ce < 2; ++ce) {
                    EXPECT_FALSE(bench.nand().IsFactoryBad(ch, ce, later));
                }
            }
            // Remap and SMART were not asked for.
            EXPECT_FALSE(bench.Programmed(c, 0, block, 3));
            EXPECT_FALSE(bench.Programmed(c, 0, block, 5));
        }
    }
    // Block 1 itself was not touched.
    EXPECT_FALSE(bench.Programmed(0, 0, 1, 1));
}

TEST(DiagPreFormat, TwoDieFlashListsBlocksPerDieAndChipEnableIndex) {
    DriveProfile profile;
    profile.typeWord = 0x0A4A;  // as 0x084A, two dies of 2,048 blocks
    profile.channels = 2;
    // Block numbers run on across dies. 100 is die 0 plane 0 (0x00), 2049 is die 1 plane 1 (0x11),
    // and 3000 is die 1 plane 0 (0x10).
    profile.factoryBadBlocks = {{1, 1, 100}, {1, 1, 2049}, {1, 0, 3000}};
    DiagBench bench(profile);
    bench.Jump();
    ASSERT_EQ(bench.Exec(3, kPreFormat).status, 0x0A);
    bool ended = false;
    const DefectEntries defects = ParseDefectSlice(bench.Page(1, 0, 0, 1), ended);
    EXPECT_EQ(defects.at(1).at(100), (std::pair<int, int>{0x00, 9}));
    EXPECT_EQ(defects.at(1).at(2049), (std::pair<int, int>{0x11, 9}));  // die 1, plane 1
    EXPECT_EQ(defects.at(0).at(3000), (std::pair<int, int>{0x10, 9}));
    // Early table: chip enable index n = die x banks + bank.
    const auto early = ParseEarlySlice(bench.Page(1, 0, 0, 2), ended);
    EXPECT_TRUE(ended);
    // With two banks the four lists are: 0 for bank 0 die 0 (empty but present), 1 for bank 1 die
    // 0 (100), 2 for bank 0 die 1 (3000) and 3 for bank 1 die 1 (2049). The stored blocks keep
    // their full numbers, not offsets within the die.
    EXPECT_EQ(early.size(), 4u);
    EXPECT_TRUE(early.at(0).empty());
    EXPECT_EQ(early.at(1), std::vector<int>{100});
    EXPECT_EQ(early.at(2), std::vector<int>{3000});
    EXPECT_EQ(early.at(3), std::vector<int>{2049});
    // One later-table entry per bank and die.
    const Bytes sys = bench.Page(0, 0, 0, 4);
    // Four 4-byte entries from byte 16 to 28 all name the same later block. The word at 32, just
    // past them, stays 0xFFFF.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Le16At(sys, 16 + 4 * k), Le16At(sys, 16)) << k;
    }
    EXPECT_EQ(Le16At(sys, 32), 0xFFFF);
}

TEST(DiagPreFormat, RemapAndSmartPagesWhenAsked) {
    DiagBench bench;
    bench.image[0x509] = 0x20;  // remap on
    bench.Jump();
    Bytes smart(512);
    for (std::size_t i = 0; i < smart.size(); ++i) {
        smart[i] = static_cast<std::uint8_t>(i * 3);
    }
    // Command 0x0E with an outgoing sector stores the SMART sector in the drive state; the next
    // line checks this before program 3 runs.
    ASSERT_TRUE(bench.Send(0x0E, {}, Transfer::Out, &smart).ok);
    EXPECT_EQ(bench.state().smartSector, smart);
    ASSERT_EQ(bench.Exec(3, kPreFormat).status, 0x0A);
    for (int c = 0; c < 4; ++c) {
        // Block 3 is a code block on the default bench. Page 3 must carry the remap table, and
        // page 5 the sent sector byte for byte after a 16-byte header.
        EXPECT_TRUE(StartsWith(bench.Page(c, 0, 3, 3), kRemapSignature));
        const Bytes page5 = bench.Page(c, 0, 3, 5);
        ASSERT_TRUE(StartsWith(page5, kSmartSignature));
        EXPECT_TRUE(std::equal(smart.begin(), smart.end(), page5.begin() + 16));
    }
}

TEST(DiagPreFormat, TablePagesFollowThePageListOfTheImage) {
    DiagBench bench;
    // Ten page numbers written at image offset 0x55A. Program 3 picks its table pages from this
    // list by position: entry 1 for the defect table, entry 2 for the early table and entry 4 for
    // the system page, which here is 6 instead of 4.
    const std::uint8_t lowPages[10] = {0, 1, 2, 3, 6, 7, 10, 11, 14, 15};
    std::copy(lowPages, lowPages + 10, bench.image.begin() + 0x55A);
    bench.Jump();
    ASSERT_EQ(bench.Exec(3, kPreFormat).status, 0x0A);
    EXPECT_TRUE(StartsWith(bench.Page(1, 0, 2, 1), kDefectSignature));
    EXPECT_TRUE(StartsWith(bench.Page(1, 0, 2, 2), kEarlySignature));
    EXPECT_TRUE(StartsWith(bench.Page(1, 0, 2, 6), kSystemSignature));
    EXPECT_FALSE(bench.Programmed(1, 0, 2, 4));
}

TEST(DiagPreFormat, TableDamageBreaksOnePageOfOneCodeBlock) {
    DriveProfile profile;
    Fault f;
    f.kind = FaultKind::TableDamage;
    // With first 2 and second 1, page 1 of code block 2 must lack the defect signature on every
    // channel. All other code blocks, and every early page, keep their signatures.
    f.first = 2;
    f.second = 1;
    profile.faults.push_back(f);
    DiagBench bench(profile);
    bench.Jump();
    ASSERT_EQ(bench.Exec(3, kPreFormat).status, 0x0A);
    for (int block = 0; block < 4; ++block) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(StartsWith(bench.Page(c, 0, block, 1), kDefectSignature), block != 2)
                << block << "/" << c;
            EXPECT_TRUE(StartsWith(bench.Page(c, 0, block, 2), kEarlySignature));
        }
    }
}

TEST(DiagPreFormat, OverTheDefectRatioFailsWithItsRecordsAndWritesNothing) {
    DriveProfile profile;
    Fault f;
    f.kind = FaultKind::BadOverRatio;
    profile.faults.push_back(f);
    DiagBench bench(profile);
    bench.Jump();
    const auto run = bench.Exec(3, kPreFormat);
    // Neither the pass value 0x0A nor 0xAA may come back.
    EXPECT_NE(run.status, 0x0A);
    EXPECT_NE(run.status, 0xAA);
    const Bytes report = bench.Result();
    const auto records = Records(report);
    ASSERT_FALSE(records.empty());
    int ratio = 0;
    for (const Record& r : records) {
        // Code 3 is the ratio record: after the code come the channel, bank and die, then a 16-bit
        // bad-block count at offset 4.
        if (r.code != 3) {
            continue;
        }
        ++ratio;
        EXPECT_EQ(report[r.at + 1], 0);  // channel
        EXPECT_EQ(report[r.at + 2], 0);  // bank
        EXPECT_EQ(report[r.at + 3], 0);  // die
        const int bad = Le16At(report, r.at + 4);
        // Integer per mille of 2048 blocks: 100 bad gives 48 and would not pass, while 101 gives
        // 49.
        EXPECT_GT(bad * 1000 / 2048, 48);
    }
    // Only channel 0, bank 0, die 0 is over the limit, so exactly one ratio record is expected.
    EXPECT_EQ(ratio, 1);
    // The ratio alone: no plane runs out of free blocks.
    for (const Record& r : records) {
        EXPECT_NE(r.code, 5);
    }
    // A failed ratio check leaves even the first defect page unprogrammed.
    EXPECT_FALSE(bench.Programmed(0, 0, 0, 1));
}

TEST(DiagPreFormat, AppliesTheDefectRatioOfTheImage) {
    DriveProfile profile;
    profile.factoryBadPerDie = 3;  // 3 x 1000 / 2048 = 1 per mille
    DiagBench bench(profile);
    bench.Jump();
    ASSERT_EQ(bench.Exec(3, kPreFormat).status, 0x0A);
    // Image offset 0x520 holds the limit. The edit is made before the next Jump, which the test
    // runs again so the second run sees it.
    bench.image[0x520] = 0;  // no bad block allowed
    bench.Jump();
    EXPECT_NE(bench.Exec(3, kPreFormat).status, 0x0A);
    const Bytes report = bench.Result();
    int ratio = 0;
    for (const Record& r : Records(report)) {
        ratio += r.code == 3 ? 1 : 0;
        if (r.code == 3) {
            EXPECT_EQ(Le16At(report, r.at + 4), 3);
        }
    }
    // Four channels with two chip enables each, every one holding 3 bad blocks: 3 x 1000 / 2048 =
    // 1, which is above a limit of 0.
    EXPECT_EQ(ratio, 8);  // every chip enable of every channel
}

TEST(DiagPreFormat, OtherChannelCountsInTheImageFailWithCountRecords) {
    DiagBench bench;
    // Offset 0x503 is where the loader writes the part's channel count (see the code-download
    // tests); 8 here against the bench's 4 channels.
    bench.image[0x503] = 8;
    bench.Jump();
    EXPECT_NE(bench.Exec(3, kPreFormat).status, 0x0A);
    const Bytes report = bench.Result();
    // Two records follow the count byte. The first starts at byte 1 with code 128 and carries the
    // 8 from the image; the second starts at 1 + 17 = 18 with code 129 and carries the bench's 4.
    ASSERT_EQ(report[0], 2);
    EXPECT_EQ(report[1], 128);
    EXPECT_EQ(report[2], 8);
    EXPECT_EQ(report[3], 2);
    EXPECT_EQ(report[18], 129);  // after the 17-byte record
    EXPECT_EQ(report[19], 4);
    EXPECT_EQ(report[20], 2);
}

TEST(DiagPreFormat, AChipEnableWithAnotherIdFailsWithIdRecords) {
    DriveProfile profile;
    Fault f;
    f.kind = FaultKind::IdMismatch;
    // first and second pick channel 1, chip enable 1, which the second record names in bytes 19
    // and 20.
    f.first = 1;
    f.second = 1;
    profile.faults.push_back(f);
    DiagBench bench(profile);
    bench.Jump();
    EXPECT_NE(bench.Exec(3, kPreFormat).status, 0x0A);
    const Bytes report = bench.Result();
    ASSERT_EQ(report[0], 2);
    EXPECT_EQ(report[1], 130);
    // Both records keep the ID ten bytes after their code byte: at 11 for the first record and 28
    // for the second. Only the first holds the profile's ID.
    EXPECT_TRUE(std::equal(profile.flashId.begin(), profile.flashId.end(), report.begin() + 11));
    EXPECT_EQ(report[18], 131);
    EXPECT_EQ(report[19], 1);
    EXPECT_EQ(report[20], 1);
    EXPECT_FALSE(std::equal(profile.flashId.begin(), profile.flashId.end(), report.begin() + 28));
}

TEST(DiagPreFormat, EraseFindsGrownBadBlocksAndListsThem) {
    DriveProfile profile;
    profile.grownBadBlocks = {{1, 0, 77}};
    DiagBench bench(profile);
    bench.Jump();
    // Without the erase flag the block has never failed: nothing to list.
    ASSERT_EQ(bench.Exec(3, kPreFormat).status, 0x0A);
    bool ended = false;
    // Indexing with [] creates bank 0 if absent, so this passes both when the bank is missing and
    // when it is listed empty.
    EXPECT_TRUE(ParseDefectSlice(bench.Page(1, 0, 0, 1), ended)[0].empty());

    bench.Jump();
    // Bit 0x01 makes program 3 erase blocks. One code 7 record names channel 1 and block 77 (the
    // 16-bit value at byte 5), and the tables list that block with kind 4 and bit 15 set in the
    // early table.
    ASSERT_EQ(bench.Exec(3, kPreFormat | 0x01).status, 0x0A);
    const Bytes report = bench.Result();
    ASSERT_EQ(report[0], 1);
    EXPECT_EQ(report[1], 7);
    EXPECT_EQ(report[2], 1);
    EXPECT_EQ(Le16At(report, 5), 77);
    const DefectEntries entries = ParseDefectSlice(bench.Page(1, 0, 0, 1), ended);
    ASSERT_EQ(entries.at(0).count(77), 1u);
    EXPECT_EQ(entries.at(0).at(77).second, 4);
    const auto early = ParseEarlySlice(bench.Page(1, 0, 0, 2), ended);
    EXPECT_EQ(early.at(0), std::vector<int>{0x8000 | 77});
}

// A grown bad block the drive knows (it failed an erase before): the flags of
// program 3 decide whether the tables keep it.
TEST(DiagPreFormat, KeepingGrownBadBlocksIsTheFlagsChoice) {
    DriveProfile profile;
    profile.grownBadBlocks = {{1, 0, 77}};
    DiagBench bench(profile);
    // Failing an erase before any run lets the drive know the block as grown bad.
    ASSERT_EQ(bench.nand().EraseBlock(1, 0, 77), NandStatus::EraseFailed);
    struct Case {
        std::uint8_t flags;
        bool listed;
    };
    const Case cases[] = {
        {kPreFormat, false},         // "Factory Default BB": the factory marks alone
        {kPreFormat | 0x04, true},   // "Factory + New BB": the grown one as well
        {kPreFormat | 0x01, true},   // "Erase Search": the erase finds it again
        {kPreFormat | 0x10, false},  // "Repair Used Module" alone keeps the factory marks
    };
    // All cases share one bench, so flash contents and the known grown block carry over from case
    // to case. Only Jump runs again.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flags));
        bench.Jump();
        ASSERT_EQ(bench.Exec(3, c.flags).status, 0x0A);
        bool ended = false;
        const DefectEntries entries = ParseDefectSlice(bench.Page(1, 0, 0, 1), ended);
        EXPECT_TRUE(ended);
        EXPECT_EQ(entries.at(0).count(77), c.listed ? 1u : 0u);
        if (c.listed) {
            EXPECT_EQ(entries.at(0).at(77).second, 4);
        }
        const auto early = ParseEarlySlice(bench.Page(1, 0, 0, 2), ended);
        EXPECT_EQ(early.at(0), c.listed ? std::vector<int>{0x8000 | 77} : std::vector<int>{});
    }
}

// "Repair Used Module": the code blocks the image names (a used module's old
// system area) are erased before the scan; without the flag they are left.
TEST(DiagPreFormat, RepairErasesTheNamedCodeBlocksFirst) {
    DiagBench bench;
    for (int i = 0; i < 4; ++i) {
        // Writes only the low byte of four 16-bit slots from 0x510, naming blocks 20 to 23.
        bench.image[0x510 + i * 2] = static_cast<std::uint8_t>(20 + i);
    }
    const Bytes old(static_cast<std::size_t>(bench.pageBytes()), 0x5A);
    // Programs page 0 of blocks 20 to 23 on chip enable 0 of every channel. Pages already
    // programmed are skipped, so ProgramPage is only asked for blank pages and its status must be
    // Ok.
    auto plantOldSystemArea = [&] {
        for (int block = 20; block < 24; ++block) {
            for (int c = 0; c < 4; ++c) {
                if (!bench.Programmed(c, 0, block, 0)) {
                    ASSERT_EQ(bench.nand().ProgramPage({c, 0, block, 0}, old), NandStatus::Ok);
                }
            }
        }
    };
    plantOldSystemArea();
    bench.Jump();
    ASSERT_EQ(bench.Exec(3, kPreFormat | 0x04).status, 0x0A);
    // The system area is planted once. The first run, without 0x10, must leave it in place, so the
    // second run starts with it still programmed.
    EXPECT_TRUE(bench.Programmed(2, 0, 21, 0));

    bench.Jump();
    // With 0x10 every planted page is erased before the tables are written.
    ASSERT_EQ(bench.Exec(3, kPreFormat | 0x04 | 0x10).status, 0x0A);
    for (int block = 20; block < 24; ++block) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_FALSE(bench.Programmed(c, 0, block, 0)) << block << "/" << c;
        }
    }
    // The tables went to the first good blocks as ever.
    EXPECT_TRUE(StartsWith(bench.Page(0, 0, 0, 1), kDefectSignature));
}

TEST(DiagPreFormat, WithoutThePreFormatFlagNothingIsDone) {
    DiagBench bench;
    bench.Jump();
    // Program 3 without the pre-format bit must fail and leave the first defect page unprogrammed.
    EXPECT_NE(bench.Exec(3, 0x00).status, 0x0A);
    EXPECT_FALSE(bench.Programmed(0, 0, 0, 1));
}

TEST(DiagPreFormat, AnUnpatchedPageListCannotWriteTheTables) {
    DiagBench bench;
    // Clears 16 bytes from 0x55A, the start of the page list, so every entry is page 0.
    std::fill(bench.image.begin() + 0x55A, bench.image.begin() + 0x56A, std::uint8_t{0});
    bench.Jump();
    EXPECT_NE(bench.Exec(3, kPreFormat).status, 0x0A);
    const Bytes report = bench.Result();
    const auto records = Records(report);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].code, 8);
    // A page list of all zeros names page 0 for more than one table. Byte 6 of the single code 8
    // record names that page.
    EXPECT_EQ(report[records[0].at + 6], 0);  // the page it could not program twice
}

}  // namespace
}  // namespace kv::emu::test
