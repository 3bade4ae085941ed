/*
 * Runs firmware download against one simulated drive from SystemAreaFixture and checks what the
 * drive shows afterwards. Each case first gets the drive's code blocks, either by GetCodeBlocks on
 * a drive started with Boot=firmware or by pre-formatting a fresh one, and then calls
 * DownloadFirmware with Request(). Where identify data or tables are read, BootFirmware first
 * makes the drive run the new firmware. Generation() reads a controller counter that the cases
 * expect at 1 before a download and at 2 after the boot. Fault keys in the drive section damage
 * code-block pages to drive the failure and fallback paths.
 */
#include "firmware/download.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "device/ata_commands.h"
#include "device/vendor_access.h"
#include "device/vendor_access_boolean_forms.h"
#include "device/vendor_access_wait.h"
#include "firmware/byte_layout.h"
#include "firmware/download_identify.h"
#include "firmware/upload.h"
#include "flash/count_bad_blocks.h"
#include "flash/flash_scan.h"
#include "flash/system_check.h"
#include "support/produced_drive.h"
#include "support/run_tool.h"
#include "system_area_fixture.h"

namespace kv {
namespace {

class DownloadTest : public test::SystemAreaFixture {
  protected:
    // Serial and WWN text that the identify checks expect back. The serial appears as given; with
    // the fixture's OUI 5CD2E4 the nine WWN digits complete the 16-digit name, '5' + '5cd2e4' +
    // '000000042' = 55cd2e4000000042.
    DownloadRequest Request() const {
        DownloadRequest r;
        r.SerialNumber = "KV5100000042";
        r.WwnText = "000000042";
        r.Files = SataFiles();
        return r;
    }

    // Switches on vendor commands and returns the little-endian word at byte 44 of the controller
    // info block. EXPECT is used here because gtest's ASSERT macros only work in functions that
    // return void.
    std::uint16_t Generation() {
        std::uint8_t info[kCtrlInfoSize] = {};
        EXPECT_TRUE(VA_EnableVendorCmd(Drive(0), 10));
        EXPECT_TRUE(va::VC_SYS_GetCtrlInfo(Drive(0), info));
        return Le16(info + 44);
    }

    // Vendor mode 1 makes a drive with a sound system area boot its firmware.
    void BootFirmware() {
        ASSERT_TRUE(VA_EnableVendorCmd(Drive(0), 1));
        ASSERT_TRUE(PortWait(Drive(0), 3000));
    }

    // Writes the identify words as text into the test folder and feeds that file to hdparm
    // --Istdin, which decodes them and checks their checksum. The output is returned even on a
    // nonzero exit so that each expectation can print it.
    std::string HdparmDecode(const IdentifyData& id) {
        const std::string file = folder.File("identify.txt");
        std::ofstream(file, std::ios::binary) << IdentifyWordsText(id);
        const test::ToolResult r = test::RunTool("hdparm --Istdin < " + test::ShellQuote(file));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }
};

TEST_F(DownloadTest, ProducedDriveBootsWithTheIdentifyDataTheStationGaveIt) {
    StartDrive("Boot=firmware\n");
    const ProcedureContext ctx = Context();
    ASSERT_EQ(Generation(), 1);
    ASSERT_TRUE(GetCodeBlocks(Drive(0), work, ctx));
    ASSERT_TRUE(DownloadFirmware(Drive(0), work, ctx, Request()));
    // There is one defect entry per factory bad block on each die: 3 bad blocks times 8 dies (4
    // channels, 2 chip enables) gives 24.
    EXPECT_EQ(FlashStoresOf(Drive(0)).Image.DefectCount,
              static_cast<std::uint32_t>(test::kSampleFactoryBad * test::kSampleDies));

    BootFirmware();
    EXPECT_EQ(Generation(), 2);
    IdentifyData id;
    ASSERT_EQ(ReadPortIdentify(Drive(0), id), IdentifyReadOutcome::Read);
    const std::string decoded = HdparmDecode(id);
    EXPECT_NE(decoded.find("Checksum: correct"), std::string::npos) << decoded;
    EXPECT_TRUE(std::regex_search(decoded, std::regex("Model Number:\\s+Korvane KVR51X 64GB SSD")))
        << decoded;
    EXPECT_TRUE(std::regex_search(decoded, std::regex("Serial Number:\\s+KV5100000042")))
        << decoded;
    EXPECT_TRUE(std::regex_search(decoded, std::regex("Firmware Revision:\\s+KV51A203")))
        << decoded;
    EXPECT_TRUE(std::regex_search(
        decoded, std::regex("Logical Unit WWN Device Identifier:\\s+55cd2e4000000042")))
        << decoded;
    EXPECT_TRUE(
        std::regex_search(decoded, std::regex("LBA48\\s+user addressable sectors:\\s+[1-9]")))
        << decoded;
    EXPECT_NE(decoded.find("Gen3 signaling speed (6.0Gb/s)"), std::string::npos) << decoded;
}

TEST_F(DownloadTest, CheckTablesAfterDownloadCountsTheFactoryBadBlocks) {
    StartDrive("Boot=firmware\n");
    const ProcedureContext ctx = Context();
    ASSERT_TRUE(GetCodeBlocks(Drive(0), work, ctx));
    ASSERT_TRUE(DownloadFirmware(Drive(0), work, ctx, Request()));
    BootFirmware();

    // CheckTables works on a copy, so the fixture's config stays untouched. The counts grid is
    // sized from that copy's 4 channels and 2 banks. Each channel-bank pair must hold 3 bad blocks
    // on die 0, and all 24 must fall in the first of the five sums.
    FlashConfig own = flash;
    ASSERT_TRUE(CheckTables(Drive(0), work, own, settings.block));
    EXPECT_EQ(own.Channels, 4);
    EXPECT_EQ(own.Banks, 2);
    BadBlockCounts counts(own.Channels, own.Banks);
    BadBlockSums sums{};
    std::string text;
    ASSERT_TRUE(CountBadBlocks(Drive(0), work, own, "517", counts, sums, &text));
    EXPECT_EQ(sums, (BadBlockSums{test::kSampleFactoryBad * test::kSampleDies, 0, 0, 0, 0}));
    for (int c = 0; c < 4; ++c) {
        for (int b = 0; b < 2; ++b) {
            EXPECT_EQ(counts.Get(c, b, 0), static_cast<std::uint32_t>(test::kSampleFactoryBad));
        }
    }
    // rfind from position 0 only matches at the start, so this checks that the report text begins
    // with the error-type heading.
    EXPECT_EQ(text.rfind("ErrType 1 (Ecc Over)\r\n", 0), 0u);
}

// The same page is damaged in all four code blocks, so no sound copy is left and the download must
// stop before erasing anything; work then holds the failure record.
TEST_F(DownloadTest, DamagedPageInEveryCodeBlockFailsBeforeTheDriveIsTouched) {
    StartDrive(
        "Boot=firmware\nFault=table-damage:0.2,table-damage:1.2,table-damage:2.2,"
        "table-damage:3.2\n");
    const ProcedureContext ctx = Context();
    ASSERT_TRUE(GetCodeBlocks(Drive(0), work, ctx));
    EXPECT_FALSE(DownloadFirmware(Drive(0), work, ctx, Request()));
    EXPECT_EQ(work[0], 209);
    EXPECT_EQ(work[1], 0);       // the damage sits on channel 0
    EXPECT_NE(work[2], 0x45);    // the broken signature follows
    EXPECT_EQ(Generation(), 1);  // nothing erased or rewritten
}

// Here only one code block's page is damaged. The download still succeeds, and the booted
// firmware's tables pass CheckTables.
TEST_F(DownloadTest, DamagedPageOfCodeBlockTwoIsTakenFromCodeBlockThree) {
    StartDrive("Boot=firmware\nFault=table-damage:2.1\n");
    const ProcedureContext ctx = Context();
    ASSERT_TRUE(GetCodeBlocks(Drive(0), work, ctx));
    ASSERT_TRUE(DownloadFirmware(Drive(0), work, ctx, Request()));
    BootFirmware();
    EXPECT_EQ(Generation(), 2);
    FlashConfig own = flash;
    EXPECT_TRUE(CheckTables(Drive(0), work, own, settings.block));
}

TEST_F(DownloadTest, UploadReadsTheWrittenHeaderPageBack) {
    StartDrive("Boot=firmware\n");
    const ProcedureContext ctx = Context();
    ASSERT_TRUE(GetCodeBlocks(Drive(0), work, ctx));
    ASSERT_TRUE(DownloadFirmware(Drive(0), work, ctx, Request()));
    const std::vector<FirmwareFileEntry> files = SataFiles();
    ASSERT_TRUE(UploadFirmware(Drive(0), work, ctx, files));
    char name[32];
    // Upload dump names carry the second code block's number as two hex digits; for example, block
    // 0x1A gives UP001A03.raw.
    std::snprintf(name, sizeof name, "UP00%2.2X03.raw",
                  static_cast<unsigned>(FlashStoresOf(Drive(0)).Image.CodeBlocks.Blocks[1]));
    std::ifstream in(folder.File(name), std::ios::binary);
    ASSERT_TRUE(in) << name;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Requiring at least 0x400 bytes keeps both compared ranges, which end by 0x304, inside the
    // file. The serial check reads 'KV51' swapped in pairs as 'VK15'.
    ASSERT_GE(bytes.size(), 0x400u);
    EXPECT_EQ(std::string(bytes.begin() + 0x300, bytes.begin() + 0x304), "DIZO");
    // The serial number of the port, in ATA string order.
    EXPECT_EQ(std::string(bytes.begin() + 0x060, bytes.begin() + 0x064), "VK15");
    std::ifstream table(folder.File("10_TPR_00_01.raw"), std::ios::binary);
    EXPECT_TRUE(table);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// A fresh drive with no drive keys is pre-formatted instead of having its code blocks queried; the
// helper returns an empty string on success. After the download and boot, the drive must report
// the same identify and bad-block results as a produced drive.
TEST_F(DownloadTest, FreshDriveAfterPreformatAndDownloadReportsThePatchedIdentify) {
    StartDrive("");
    const ProcedureContext ctx = Context();
    ASSERT_EQ(test::PreFormatFreshDrive(Drive(0), work, ctx), "");
    ASSERT_TRUE(DownloadFirmware(Drive(0), work, ctx, Request()));
    EXPECT_EQ(FlashStoresOf(Drive(0)).Image.DefectCount,
              static_cast<std::uint32_t>(test::kSampleFactoryBad * test::kSampleDies));
    BootFirmware();
    IdentifyData id;
    ASSERT_EQ(ReadPortIdentify(Drive(0), id), IdentifyReadOutcome::Read);
    const std::string decoded = HdparmDecode(id);
    EXPECT_NE(decoded.find("Checksum: correct"), std::string::npos) << decoded;
    EXPECT_TRUE(std::regex_search(decoded, std::regex("Serial Number:\\s+KV5100000042")))
        << decoded;

    FlashConfig own = flash;
    ASSERT_TRUE(CheckTables(Drive(0), work, own, settings.block));
    BadBlockCounts counts(own.Channels, own.Banks);
    BadBlockSums sums{};
    // Passing nullptr skips the report text, so only the counts and sums are checked here.
    ASSERT_TRUE(CountBadBlocks(Drive(0), work, own, "517", counts, sums, nullptr));
    EXPECT_EQ(sums, (BadBlockSums{test::kSampleFactoryBad * test::kSampleDies, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace kv
