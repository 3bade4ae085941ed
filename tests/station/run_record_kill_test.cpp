// A station killed at every file operation of a run, in a forked child: the
// next start finds the daily log and the yield file in step (the run's rows
// all there and counted, or none there and none counted), no row cut, no
// journal left.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/sim/sim_platform.h"
#include "run/run_journal.h"
#include "run/yield_file.h"
#include "station/station.h"
#include "support/child_process.h"
#include "support/daily_log_rows.h"
#include "support/folder_production.h"
#include "support/sample_production.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using platform::FileCall;

constexpr int kDrives = 2;

// The station folder and the lock folder a child left for the parent.
struct LeftFolders {
    std::string station;
    std::string locks;
    explicit LeftFolders(const std::string& pathFile) {
        std::istringstream in(test::ReadWholeFile(pathFile));
        std::getline(in, station);
        std::getline(in, locks);
    }
    ~LeftFolders() {
        std::error_code ignored;
        fs::remove_all(station, ignored);
        fs::remove_all(locks, ignored);
    }
};

// One run of the sample line in a child process that is stopped at the
// `nth` call of `call` (or ends normally when the run makes fewer). The
// station and lock folders stay for the parent; their paths come back in
// `pathFile`.
int RunAndStop(FileCall call, int nth, const std::string& pathFile) {
    test::ChildProcess child([&](test::ChildProcess&) {
        SilentUi ui;
        RunView view;
        auto* line = new test::SampleProduction;  // kept: the folder outlives the child
        line->SetUp(kDrives, {}, ui, view);
        test::WriteWholeFile(pathFile, line->folder.path() + "\n" + line->locks.path());
        if (::testing::Test::HasFatalFailure())
            return 2;
        if (nth > 0)
            platform::ArmFileFault(call, nth, platform::FileFaultAction::kStop);
        else
            platform::CountFileCalls();
        line->Press();
        line->station->Close();
        if (nth == 0) {
            // The counting run reports its call counts instead.
            test::SaveFileCallCounts(pathFile + ".counts");
        }
        std::_Exit(0);
    });
    return child.Wait();
}

TEST(RunRecordKill, EveryFileOperationOfARunLeavesLogAndYieldInStep) {
    test::TempFolder scratch("kv_kill");
    const std::string pathFile = scratch.File("station_path");
    ASSERT_EQ(RunAndStop(FileCall::kOpen, 0, pathFile), 0);
    const std::vector<int> counts = test::LoadFileCallCounts(pathFile + ".counts");
    ASSERT_EQ(counts.size(), static_cast<std::size_t>(FileCall::kCount));
    { const LeftFolders counting(pathFile); }

    int kills = 0;
    int rolledBack = 0;
    int completed = 0;
    for (int k = 0; k < static_cast<int>(FileCall::kCount); ++k) {
        const auto call = static_cast<FileCall>(k);
        if (call == FileCall::kRead)
            continue;  // a read changes nothing on the disk
        for (int n = 1; n <= counts[static_cast<std::size_t>(k)]; ++n) {
            SCOPED_TRACE("call " + std::to_string(k) + " #" + std::to_string(n));
            const int status = RunAndStop(call, n, pathFile);
            ASSERT_EQ(status, platform::kFileFaultStopStatus);
            ++kills;
            const LeftFolders left(pathFile);
            const std::string& folder = left.station;
            const std::string logDir = folder + "/log/";

            // The next start completes or leaves out the interrupted run.
            std::string error;
            auto sim = platform::SimPlatform::Load(folder + "/Fixture.ini", error);
            ASSERT_NE(sim, nullptr) << error;
            SilentUi ui;
            Station station(ui, *sim, folder);
            station.lockFolder = folder + "/locks";
            ASSERT_TRUE(station.Start()) << ui.lastText;

            const test::DailyLogRows log = test::ReadDailyLogRows(logDir);
            const int rows = static_cast<int>(log.rows.size());
            EXPECT_TRUE(log.whole) << log.text;
            EXPECT_TRUE(rows == 0 || rows == kDrives) << log.text;
            const YieldCounters yield = ReadYieldFile(logDir);
            EXPECT_EQ(yield.TotalTestCount, rows);
            EXPECT_EQ(yield.NumberOfPass, rows);
            EXPECT_EQ(station.settings.block.Yield.TotalTestCount, rows);
            EXPECT_FALSE(fs::exists(RunJournalPath(logDir)));
            (rows == 0 ? rolledBack : completed) += 1;
        }
    }
    // The kills fell both before the run's record began and after.
    EXPECT_GT(rolledBack, 0);
    EXPECT_GT(completed, 0);
    std::printf("[ kills ] %d kill points: %d runs left out, %d on record\n", kills, rolledBack,
                completed);
}

}  // namespace
}  // namespace kv
