/*
 * Runs the pre-format procedure against an emulated drive from the system-area fixture and checks
 * what it leaves behind. It reads the defect table back as text, puts that text back and expects
 * the same bytes, and rejects damaged table files without programming any page. It also checks the
 * fail code of a drive over its defect ratio, the flag byte built from the options, and the
 * restore of kept erase counts and the SMART sector. Most drive tests start the drive with fixture
 * keys, take a procedure context and first run PreFormatFreshDrive on port 0, since GetDefectTable
 * fails while the port has no code blocks. Expected bad blocks come straight from the emulated
 * NAND, so the comparisons do not rest on the report text alone.
 */
#include "flash/preformat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "emulator/controller.h"
#include "emulator/drive.h"
#include "emulator/nand.h"
#include "firmware/system_area_fixture.h"
#include "flash/defect_table_io.h"
#include "flash/flash_scan.h"
#include "flash/scan_result_decoder.h"
#include "procedure/flash_scan_stores.h"
#include "support/produced_drive.h"

namespace kv {
namespace {

// Adds helpers that read the emulated drive at location 1.1 directly, so results can be checked
// against the NAND's own state rather than against what the procedure reports.
class PreFormatTest : public test::SystemAreaFixture {
  protected:
    // Factory-marked blocks of the drive, as (channel, chip enable, block).
    std::set<std::tuple<int, int, int>> FactoryBad() {
        std::set<std::tuple<int, int, int>> bad;
        // WithParts hands the controller, NAND and drive state to the lambda; the 0 it returns is
        // discarded here, and only the captured set matters.
        fixture->DriveOf(*fixture->DeviceAt("1.1"))
            ->WithParts([&](emu::Controller&, emu::Nand& nand, emu::DriveState&) {
                const auto& g = nand.geometry();
                // Walks every channel, chip enable and block of the geometry, so the set holds
                // exactly the blocks the NAND marks factory bad, ordered as tuples.
                for (int c = 0; c < g.channels; ++c) {
                    for (int ce = 0; ce < g.chipEnables; ++ce) {
                        for (int b = 0; b < g.blocksPerCe; ++b) {
                            if (nand.IsFactoryBad(c, ce, b)) {
                                bad.insert({c, ce, b});
                            }
                        }
                    }
                }
                return 0;
            });
        return bad;
    }

    // Splits a scan report the way DecodeScanResult takes it: the first byte apart from the
    // remaining bytes. The report must hold at least one byte; the decoded text is returned and
    // the fail code is written through failCode.
    std::string Decode(const std::vector<std::uint8_t>& report, int* failCode) const {
        std::string text;
        DecodeScanResult(report[0], std::span<const std::uint8_t>(report).subspan(1), flash, text,
                         failCode);
        return text;
    }
};

TEST_F(PreFormatTest, FreshDrivePassesAndItsDefectTableListsTheSeededBadBlocks) {
    StartDrive("");
    const ProcedureContext ctx = Context();
    // An empty string means the pre-format passed; a failing run returns the failing step's name
    // instead, as the over-ratio test shows.
    ASSERT_EQ(test::PreFormatFreshDrive(0, work, ctx), "");
    const CodeBlockList& blocks = FlashStoresOf(0).Image.CodeBlocks;
    // Four code blocks are expected; the rebuild test below checks a page in each of them.
    ASSERT_EQ(blocks.Count, 4);

    const std::string path = folder.File("defect.txt");
    ASSERT_TRUE(GetDefectTable(0, work, ctx, path, 12));
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Every "U#" entry of a channel and bank is one bad block of that chip
    // enable (bank b is chip-enable code FwBankSet[b]).
    std::set<std::tuple<int, int, int>> listed;
    int channel = -1;
    int bank = -1;
    // Group 1 holds C or B and group 2 the single digit after its 0; group 3 holds the four hex
    // digits of a U entry. Example: C#01, B#00, U#001A, adds {1, FwBankSet[0], 0x1A}.
    const std::regex record(R"((C|B)#0(\d)|U#([0-9A-F]{4}),)");
    const std::string all = text.str();
    for (auto it = std::sregex_iterator(all.begin(), all.end(), record);
         it != std::sregex_iterator(); ++it) {
        if ((*it)[1] == "C") {
            channel = std::stoi((*it)[2]);
        } else if ((*it)[1] == "B") {
            bank = std::stoi((*it)[2]);
        } else {
            // Channel and bank are whatever the latest C# and B# records set, so each entry is
            // counted under the section it appears in.
            listed.insert({channel, flash.FwBankSet[bank], std::stoi((*it)[3], nullptr, 16)});
        }
    }
    // Comparing sets checks both directions: no seeded bad block is left out and no extra block is
    // listed.
    EXPECT_EQ(listed, FactoryBad());
    // Ties the count to the sample constants, so a seeding that marked nothing cannot pass with
    // two empty sets.
    EXPECT_EQ(listed.size(), static_cast<std::size_t>(test::kSampleFactoryBad * test::kSampleDies));
}

TEST_F(PreFormatTest, PutOfTheTextRestoresTheTableAndTheProgramBuildsTheRest) {
    StartDrive("");
    const ProcedureContext ctx = Context();
    ASSERT_EQ(test::PreFormatFreshDrive(0, work, ctx), "");
    const std::string before = folder.File("before.txt");
    const std::string after = folder.File("after.txt");
    ASSERT_TRUE(GetDefectTable(0, work, ctx, before, 12));

    std::string error;
    // The put gets the unchanged text that was just read, so any difference afterwards comes from
    // the put itself; on failure the error it reported is printed.
    ASSERT_TRUE(PutDefectTable(0, work, ctx, before, 12, &error)) << error;
    ASSERT_TRUE(GetDefectTable(0, work, ctx, after, 12));
    auto read = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // Byte-for-byte equality of the two files means the put wrote back the same entries in the
    // same order.
    EXPECT_EQ(read(after), read(before));
    // The program's commit rebuilt the early table next to the restored one.
    for (int i = 0; i < 4; ++i) {
        const std::uint16_t block = FlashStoresOf(0).Image.CodeBlocks.Blocks[i];
        fixture->DriveOf(*fixture->DeviceAt("1.1"))
            ->WithParts([&](emu::Controller&, emu::Nand& nand, emu::DriveState&) {
                // Page 2 of each of the four code blocks, on channel 0 and chip enable 0, must be
                // programmed after the put.
                EXPECT_TRUE(nand.IsProgrammed({0, 0, block, 2})) << "code block " << block;
                return 0;
            });
    }
}

TEST_F(PreFormatTest, DamagedOrMistypedTableFileFailsWithTheDriveUntouched) {
    StartDrive("");
    const ProcedureContext ctx = Context();
    ASSERT_EQ(test::PreFormatFreshDrive(0, work, ctx), "");
    const std::string good = folder.File("good.txt");
    ASSERT_TRUE(GetDefectTable(0, work, ctx, good, 12));
    std::string sound;
    {
        std::ifstream in(good, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        sound = s.str();
    }
    // Position of the first entry; the damaged texts below edit it or the text around it.
    const std::size_t firstEntry = sound.find("U#");
    ASSERT_NE(firstEntry, std::string::npos);
    // Each case pairs a label for SCOPED_TRACE with a text made from the good table: cut to half,
    // the first entry's four hex digits set to FFFF, its U replaced by X, the first C#00 changed
    // to C#07, or nothing at all.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"cut short", sound.substr(0, sound.size() / 2)},
        {"block beyond the flash", std::string(sound).replace(firstEntry + 2, 4, "FFFF")},
        {"letter mistyped", std::string(sound).replace(firstEntry, 1, "X")},
        {"channel out of range", std::string(sound).replace(sound.find("C#00"), 4, "C#07")},
        {"empty file", ""},
    };
    // Counting programmed pages before and after the rejected puts shows that none of them wrote
    // to the NAND.
    const std::size_t programmedBefore =
        fixture->DriveOf(*fixture->DeviceAt("1.1"))
            ->WithParts([](emu::Controller&, emu::Nand& nand, emu::DriveState&) {
                return nand.ProgrammedPages();
            });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.File("bad.txt");
        // The same file is overwritten for each case; the temporary ofstream is flushed and closed
        // at the end of the statement, before the put opens the file.
        std::ofstream(path, std::ios::binary) << c.text;
        std::string error;
        EXPECT_FALSE(PutDefectTable(0, work, ctx, path, 12, &error));
        // A rejected put must also explain itself through the error string.
        EXPECT_FALSE(error.empty());
    }
    // A path with no file behind it fails too; no error string is passed here.
    EXPECT_FALSE(PutDefectTable(0, work, ctx, folder.File("missing.txt"), 12));
    const std::size_t programmedAfter =
        fixture->DriveOf(*fixture->DeviceAt("1.1"))
            ->WithParts([](emu::Controller&, emu::Nand& nand, emu::DriveState&) {
                return nand.ProgrammedPages();
            });
    EXPECT_EQ(programmedAfter, programmedBefore);
    // Still the table it was.
    const std::string again = folder.File("again.txt");
    ASSERT_TRUE(GetDefectTable(0, work, ctx, again, 12));
    std::ifstream in(again, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // The reread table equals the good text, so the failed puts left the table as it was.
    EXPECT_EQ(s.str(), sound);
}

TEST_F(PreFormatTest, FailedGetLeavesNoTextBehind) {
    StartDrive("");
    const std::string path = folder.File("old.txt");
    // A stale file is written first, so the check below shows that the failed get removed it and
    // did not merely skip creating it.
    std::ofstream(path, std::ios::binary) << "V#10\r\nC#00\r\n";
    // No code blocks known for the port: nothing to read.
    EXPECT_FALSE(GetDefectTable(0, work, Context(), path, 12));
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST_F(PreFormatTest, BadBlocksOverTheDefectRatioFailWithFailCode48) {
    // The Fault key seeds more bad blocks than the defect ratio allows.
    StartDrive("Fault=bad-over-ratio\n");
    const ProcedureContext ctx = Context();
    // The failing step's name comes back instead of an empty string.
    ASSERT_EQ(test::PreFormatFreshDrive(0, work, ctx), "PreFormat");
    // The scan report is the first kScanReportSize bytes left in the work buffer; a nonzero first
    // byte is required before decoding.
    const std::vector<std::uint8_t> report(work.begin(), work.begin() + kScanReportSize);
    ASSERT_GT(report[0], 0);
    int failCode = 0;
    const std::string text = Decode(report, &failCode);
    // The decoder must report fail code 48 here, and the text must hold the matching line with its
    // CRLF ending.
    EXPECT_EQ(failCode, 48);
    EXPECT_NE(text.find("Number of bad block is over defect ratio:\r\n"), std::string::npos)
        << text;
}

TEST_F(PreFormatTest, FlagsFollowTheChoicesAndTheKeepFlag) {
    // Worked from the table: the flags always carry 0x08. The options' first, second and third
    // fields add 0x01, 0x04 and 0x10, and keep adds 0x20, so all three fields with keep give
    // 0x08|0x01|0x04|0x10|0x20 = 0x3D.
    const struct {
        PreFormatOptions options;
        bool keep;
        std::uint8_t expected;
    } cases[] = {
        {{}, false, 0x08},
        {{true, false, false}, false, 0x09},
        {{false, true, false}, false, 0x0C},
        {{false, false, true}, false, 0x18},
        {{}, true, 0x28},
        {{true, true, true}, true, 0x3D},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreFormatFlags(0, c.options, c.keep), c.expected);
        // The first argument's bits pass through unchanged: given kExecHalfPageBlock, each
        // expected value gains exactly that bit.
        EXPECT_EQ(PreFormatFlags(kExecHalfPageBlock, c.options, c.keep),
                  c.expected | kExecHalfPageBlock);
    }
}

TEST_F(PreFormatTest, KeptEraseCountsAndSmartSectorGoBackToTheDrive) {
    StartDrive("");
    // Both keep settings are on before the pre-format runs, so it restores from the port's save
    // areas.
    settings.block.EnKeepEraseCount = 1;
    settings.block.EnKeepSmartInfo = 1;
    PortSaveAreas* saved = PortDeviceTable().SaveAreas(0);
    ASSERT_NE(saved, nullptr);
    // Cleared first so that only the bytes set below can reach the drive.
    saved->EraseCount.fill(0);
    // 1024 bytes of counts: 8 sectors go back.
    saved->EraseCount[0] = 0x00;
    saved->EraseCount[1] = 0x04;
    // The counts start at offset 4, after the two bytes set above. Truncating i*7 to a byte gives
    // a varying pattern, so a shifted or shortened copy would not match.
    for (std::size_t i = 4; i < 4 + 8 * 512; ++i) {
        saved->EraseCount[i] = static_cast<std::uint8_t>(i * 7);
    }
    saved->Smart.fill(0x5A);
    // Marked as saved so the SMART restore is taken; the flag must read false once the pre-format
    // has run.
    saved->SmartSaved = true;
    const ProcedureContext ctx = Context();
    ASSERT_EQ(test::PreFormatFreshDrive(0, work, ctx), "");
    EXPECT_FALSE(saved->SmartSaved);
    fixture->DriveOf(*fixture->DeviceAt("1.1"))
        ->WithParts([&](emu::Controller&, emu::Nand&, emu::DriveState& state) {
            EXPECT_EQ(state.eraseCountArea.size(), 8u * 512);
            // The size is tested again in the same expression, so std::equal never reads past the
            // end when the size differs.
            EXPECT_TRUE(state.eraseCountArea.size() == 8u * 512 &&
                        std::equal(state.eraseCountArea.begin(), state.eraseCountArea.end(),
                                   saved->EraseCount.begin() + 4));
            // The whole 512-byte SMART sector must be the 0x5A fill.
            EXPECT_EQ(state.smartSector, std::vector<std::uint8_t>(512, 0x5A));
            return 0;
        });
}

TEST_F(PreFormatTest, EraseSearchAndKeepingGrownBadBlocksStillBuildTheTables) {
    StartDrive("");
    const ProcedureContext ctx = Context();
    PreFormatOptions options;
    // With both options on at once, the run must still pass and leave a readable defect table.
    options.EraseSearch = true;
    options.FactoryPlusNew = true;
    ASSERT_EQ(test::PreFormatFreshDrive(0, work, ctx, options), "");
    EXPECT_TRUE(GetDefectTable(0, work, ctx, folder.File("defect.txt"), 12));
}

TEST_F(PreFormatTest, RebuildRunsProgramFourOnAProducedDrive) {
    StartDrive("");
    const ProcedureContext ctx = Context();
    ASSERT_EQ(test::PreFormatFreshDrive(0, work, ctx), "");
    // Without its flag the rebuild works from the fresh drive's own tables and succeeds.
    EXPECT_TRUE(RebuildBadBlock(0, work, ctx, false));
    // No "GDP_OLD.bin" in the working folder.
    EXPECT_FALSE(RebuildBadBlock(0, work, ctx, true));
}

}  // namespace
}  // namespace kv
