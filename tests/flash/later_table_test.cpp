/*
 * Covers the later-table text and its round trip through a drive. The text lists units of bank
 * (B#), die (D#) and block (S#) lines, each followed by channel lines C#nn. On a channel line, T#
 * gives an entry count and each U# entry a block and a kind; a channel line without T# has no
 * table. ParseLaterTableText checks the text against a geometry. The fixture tests put an edited
 * table with PutLaterTable and read it back with GetLaterTable. They then check that the system
 * area, or for refused texts the whole flash, stays as it was.
 */
#include "flash/later_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "emulator/controller.h"
#include "emulator/drive.h"
#include "emulator/nand.h"
#include "firmware/system_area_fixture.h"
#include "flash/defect_table_io.h"
#include "flash/later_table_text.h"
#include "procedure/flash_scan_stores.h"
#include "support/produced_drive.h"

namespace kv {
namespace {

// 4 channels, 2 banks, 1 die, 4096 blocks and a 512-byte slice, as the refusals below show: B#02,
// D#01, S#1000 and C#04 each fall just past these.
LaterTableGeometry SmallGeometry() {
    return LaterTableGeometry{4, 2, 1, 4096, 512};
}

// C#00 without a count has no table, while C#03T#0000 has one with no entries. Channels keeps only
// the listed channels, so the second channel of unit 0 is channel 2.
TEST(LaterTableText, SoundTextIsReadIntoUnitsChannelsAndEntries) {
    const std::string text =
        "V#12\r\nB#00\r\nD#00\r\nS#0010\r\nC#00\r\nC#02T#0002,U#0123,4U#0FFF,3\r\n"
        "B#01\r\nD#00\r\nS#0011\r\nC#03T#0000,\r\n";
    LaterTableText parsed;
    std::string error;
    ASSERT_TRUE(ParseLaterTableText(text, SmallGeometry(), parsed, &error)) << error;
    ASSERT_EQ(parsed.Units.size(), 2u);
    EXPECT_EQ(parsed.Units[0].Block, 0x10);
    ASSERT_EQ(parsed.Units[0].Channels.size(), 2u);
    EXPECT_FALSE(parsed.Units[0].Channels[0].HasTable);
    const LaterTableChannel& c2 = parsed.Units[0].Channels[1];
    EXPECT_EQ(c2.Channel, 2);
    ASSERT_EQ(c2.Entries.size(), 2u);
    EXPECT_EQ(c2.Entries[1].Block, 0x0FFF);
    EXPECT_EQ(c2.Entries[1].Kind, 3);
    EXPECT_EQ(parsed.Units[1].Bank, 1);
    EXPECT_TRUE(parsed.Units[1].Channels[0].HasTable);
}

TEST(LaterTableText, FaultyTextsAreRefusedWithTheirLine) {
    const char* head = "\r\nB#00\r\nD#00\r\nS#0010\r\n";
    const struct {
        const char* what;
        std::string text;
        const char* line;
    } cases[] = {
        {"bank beyond the flash", "B#02\r\nD#00\r\nS#0010\r\n", "line 1"},
        {"die beyond the flash", "B#00\r\nD#01\r\nS#0010\r\n", "line 2"},
        {"block beyond the flash", "B#00\r\nD#00\r\nS#1000\r\n", "line 3"},
        {"channel beyond the flash", std::string(head) + "C#04\r\n", "line 5"},
        {"channels out of order", std::string(head) + "C#01\r\nC#01\r\n", "line 6"},
        {"count larger than its entries", std::string(head) + "C#00T#0002,U#0001,4\r\n", ""},
        {"entries beyond the count", std::string(head) + "C#00T#0001,U#0001,4U#0002,4\r\n", ""},
        {"count beyond a page", std::string(head) + "C#00T#0079,\r\n", ""},
        {"entry block beyond the flash", std::string(head) + "C#00T#0001,U#2000,4\r\n", ""},
        {"entry without a count", std::string(head) + "C#00U#0001,4\r\n", ""},
        {"bank without a block", "B#00\r\nD#00\r\nC#00\r\n", ""},
        {"bank and die twice", std::string(head) + "B#00\r\nD#00\r\nS#0011\r\n", ""},
        {"unknown letter", std::string(head) + "X#00\r\n", "line 5"},
        {"version not a format", "V#13\r\n", ""},
        {"hex digits missing", "B#00\r\nD#00\r\nS#00G0\r\n", ""},
        // Without a bank the put would set every later-table block to FFFF.
        {"empty text", "", "line 1: no bank"},
        {"only a version line", "V#12\r\n", "line 1: no bank"},
    };
    // Every faulty text must fail, name its line where the case gives one, and leave the single
    // prepared unit in place, so the parse writes its result only on success. T#0079 is one past
    // the 0x78 entries that a 512-byte slice holds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LaterTableText parsed;
        parsed.Units.resize(1);
        std::string error;
        EXPECT_FALSE(ParseLaterTableText(c.text, SmallGeometry(), parsed, &error));
        EXPECT_NE(error.find(c.line), std::string::npos) << error;
        EXPECT_EQ(parsed.Units.size(), 1u);  // left as it was
    }
}

TEST(LaterTableText, ChannelLineBoundsTheCountByTheSlice) {
    std::vector<std::uint8_t> slice(512, 0xFF);
    LaterTableChannel channel{1, true, {{0x0123, 4}, {0x0456, 9}}};
    BuildLaterTableSlice(channel, slice);
    std::string text;
    AppendLaterTableChannel(text, 1, slice);
    EXPECT_EQ(text, "C#01T#0002,U#0123,4U#0456,9\r\n");
    // A count the slice cannot hold is cut to what it holds.
    slice[16] = 0xFF;
    slice[17] = 0xFF;
    text.clear();
    AppendLaterTableChannel(text, 1, slice);
    // find returns 4 because the count follows the four characters 'C#01'; 0x78 entries is the
    // most a 512-byte slice takes.
    EXPECT_EQ(text.find("T#0078,"), 4u) << text.substr(0, 20);
    text.clear();
    // An all-0xFF slice holds no table, so only the bare channel line is written.
    AppendLaterTableChannel(text, 3, std::vector<std::uint8_t>(512, 0xFF));
    EXPECT_EQ(text, "C#03\r\n");
}

class LaterTableTest : public test::SystemAreaFixture {
  protected:
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts programmed NAND pages through the drive's parts; a refused put must leave this number
    // unchanged.
    std::size_t ProgrammedPages() {
        return fixture->DriveOf(*fixture->DeviceAt("1.1"))
            ->WithParts([](emu::Controller&, emu::Nand& nand, emu::DriveState&) {
                return nand.ProgrammedPages();
            });
    }
};

TEST_F(LaterTableTest, PutTableComesBackFromGetAndTheSystemAreaStays) {
    StartDrive("");
    const ProcedureContext ctx = Context();
    ASSERT_EQ(test::PreFormatFreshDrive(Drive(0), work, ctx), "");
    const std::string fresh = folder.File("fresh.txt");
    // A freshly pre-formatted drive has no later-table entries, so this text has unit lines and
    // bare channel lines only.
    ASSERT_TRUE(GetLaterTable(Drive(0), work, ctx, fresh, 12));
    const std::string empty = Read(fresh);
    ASSERT_EQ(empty.rfind("V#12\r\nB#00\r\nD#00\r\nS#", 0), 0u) << empty;
    EXPECT_EQ(empty.find("T#"), std::string::npos);

    // Grown bad blocks on channels 1 and 3 of both banks.
    std::string put = empty;
    // Replaces the channel 1 line in every unit. Each search resumes one past the last match, and
    // the new line does not contain 'C#01\r\n', so no line is replaced twice.
    for (std::size_t at = put.find("C#01\r\n"); at != std::string::npos;
         at = put.find("C#01\r\n", at + 1)) {
        put.replace(at, 6, "C#01T#0002,U#0123,4U#0456,3\r\n");
    }
    for (std::size_t at = put.find("C#03\r\n"); at != std::string::npos;
         at = put.find("C#03\r\n", at + 1)) {
        put.replace(at, 6, "C#03T#0001,U#0200,4\r\n");
    }
    const std::string putPath = folder.File("put.txt");
    std::ofstream(putPath, std::ios::binary) << put;
    std::string error;
    ASSERT_TRUE(PutLaterTable(Drive(0), work, ctx, putPath, &error)) << error;
    const std::string back = folder.File("back.txt");
    ASSERT_TRUE(GetLaterTable(Drive(0), work, ctx, back, 12));
    // The text read back must equal the put text byte for byte.
    EXPECT_EQ(Read(back), put);

    // The rest of every code block is where it was: the program still finds
    // its defect table and builds on it.
    const std::string defects = folder.File("defects.txt");
    EXPECT_TRUE(GetDefectTable(Drive(0), work, ctx, defects, 12));
    EXPECT_NE(Read(defects).find("U#"), std::string::npos);
    // Pages 1, 2 and 4 of each code block on channel 0, bank 0 must still be programmed, so the
    // put did not erase the system area.
    for (int i = 0; i < 4; ++i) {
        const int block = FlashStoresOf(Drive(0)).Image.CodeBlocks.Blocks[i];
        fixture->DriveOf(*fixture->DeviceAt("1.1"))
            ->WithParts([&](emu::Controller&, emu::Nand& nand, emu::DriveState&) {
                for (int page : {1, 2, 4}) {
                    EXPECT_TRUE(nand.IsProgrammed({0, 0, block, page})) << block << "/" << page;
                }
                return 0;
            });
    }
}

TEST_F(LaterTableTest, FaultyTextFailsWithTheDriveUntouched) {
    StartDrive("");
    const ProcedureContext ctx = Context();
    ASSERT_EQ(test::PreFormatFreshDrive(Drive(0), work, ctx), "");
    // Formats code block 1 as four hex digits, the form S# lines take, so that one case can name
    // it as a later-table block.
    char codeBlock[8];
    std::snprintf(codeBlock, sizeof codeBlock, "%04X",
                  static_cast<unsigned>(FlashStoresOf(Drive(0)).Image.CodeBlocks.Blocks[1]));
    const std::string path = folder.File("bad.txt");
    const struct {
        std::string text;
        const char* fault;
    } cases[] = {
        {"\r\nB#00\r\nD#00\r\nS#0010\r\nC#09\r\n", "line 5: channel"},
        {"", "line 1: no bank"},
        {"V#12\r\n", "line 1: no bank"},
        // A later table in a code block would erase the system area.
        {"V#12\r\nB#00\r\nD#00\r\nS#" + std::string(codeBlock) + "\r\n", "line 4: block"},
    };
    // Taken before any put, so the final check proves that no refused text, nor the missing file
    // or the folder, wrote a page.
    const std::size_t before = ProgrammedPages();
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        std::string error;
        EXPECT_FALSE(PutLaterTable(Drive(0), work, ctx, path, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.fault, 0), 0u) << error;
        // TableFault keeps the error text of the last put. The code-block refusal is the last
        // case, which is why its message is checked after the loop.
        EXPECT_EQ(FlashStoresOf(Drive(0)).TableFault, error);
    }
    EXPECT_NE(FlashStoresOf(Drive(0)).TableFault.find("code block"), std::string::npos);
    EXPECT_FALSE(PutLaterTable(Drive(0), work, ctx, folder.File("missing.txt")));
    // A folder given as the path fails with its own TableFault text.
    EXPECT_FALSE(PutLaterTable(Drive(0), work, ctx, folder.path()));
    EXPECT_EQ(FlashStoresOf(Drive(0)).TableFault, "cannot be read: is a folder");
    EXPECT_EQ(ProgrammedPages(), before);
}

}  // namespace
}  // namespace kv
