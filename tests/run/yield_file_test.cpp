/*
 * Tests the yield counters kept in ZOVID.log in the log folder. The tests cover reading the
 * counters, resetting them through the reset-button handler, and writing both counters in one
 * replacement. The write test counts file calls and fails one call kind at a time through the
 * platform file seam. After each failed write, the pair from the last good write must still be on
 * disk.
 */
#include "run/yield_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file_system.h"
#include "support/temp_folder.h"

namespace kv {
namespace {

// Reads the file in binary mode so that the CRLF line ends are compared byte for byte.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(YieldFile, ResetWritesZerosAndKeepsOtherLines) {
    test::TempFolder folder("kv_yield");
    const std::string dir = folder.path() + "/";
    {
        std::ofstream out(dir + "ZOVID.log", std::ios::binary);
        // The [Other] section and its key must survive the reset, so only the two values under
        // [TestRecord] may change.
        out << "[Other]\r\nKeep=1\r\n[TestRecord]\r\nTotalTestCount=120\r\nNumberOfPass=98\r\n";
    }
    YieldCounters yield = ReadYieldFile(dir);
    EXPECT_EQ(yield.TotalTestCount, 120);
    EXPECT_EQ(yield.NumberOfPass, 98);

    const YieldReset reset = ResetYieldBtnClick(yield, dir);
    EXPECT_TRUE(reset.saved);
    EXPECT_EQ(reset.yieldText, "0 / 0");
    EXPECT_EQ(yield.TotalTestCount, 0);
    EXPECT_EQ(yield.NumberOfPass, 0);
    EXPECT_EQ(ReadFile(dir + "ZOVID.log"),
              "[Other]\r\nKeep=1\r\n[TestRecord]\r\nTotalTestCount=0\r\nNumberOfPass=0\r\n");
}

TEST(YieldFile, MissingFileReadsZeroAndAMissingFolderFailsTheSave) {
    test::TempFolder folder("kv_yield");
    const std::string dir = folder.path() + "/";
    const YieldCounters none = ReadYieldFile(dir);
    EXPECT_EQ(none.TotalTestCount, 0);
    EXPECT_EQ(none.NumberOfPass, 0);

    ASSERT_TRUE(WriteYieldFile(dir, {7, 3}));
    const YieldCounters back = ReadYieldFile(dir);
    EXPECT_EQ(back.TotalTestCount, 7);
    EXPECT_EQ(back.NumberOfPass, 3);

    YieldCounters yield{5, 5};
    // The folder "gone/" is never created, so the save fails, but the reset still zeroes the
    // counters held in memory.
    const YieldReset reset = ResetYieldBtnClick(yield, dir + "gone/");
    EXPECT_FALSE(reset.saved);
    EXPECT_EQ(yield.TotalTestCount, 0);  // the counters are reset in memory all the same
}

// Both counters reach the file in one replacement, so a failure or a kill
// never leaves one counter ahead of the other.
TEST(YieldFile, BothCountersAreReplacedInOneStep) {
    test::TempFolder folder("kv_yield");
    const std::string dir = folder.path() + "/";
    ASSERT_TRUE(WriteYieldFile(dir, {10, 9}));

    // Resets the per-kind counts, so only the next write is counted; a single rename shows that
    // both counters went out in one replacement.
    platform::CountFileCalls();
    ASSERT_TRUE(WriteYieldFile(dir, {11, 10}));
    EXPECT_EQ(platform::FileCallCount(platform::FileCall::kRename), 1);

    const platform::FileCall faults[] = {platform::FileCall::kWrite, platform::FileCall::kFlush,
                                         platform::FileCall::kRename};
    for (const platform::FileCall call : faults) {
        // Each pass fails the first call of one kind and disarms the fault before reading back, so
        // the read itself is not faulted; the file must still hold 11 and 10.
        platform::ArmFileFault(call, 1, platform::FileFaultAction::kFail);
        EXPECT_FALSE(WriteYieldFile(dir, {12, 11}));
        platform::DisarmFileFaults();
        const YieldCounters kept = ReadYieldFile(dir);
        EXPECT_EQ(kept.TotalTestCount, 11);
        EXPECT_EQ(kept.NumberOfPass, 10);
    }
    platform::DisarmFileFaults();
}

}  // namespace
}  // namespace kv
