// The records soak: many runs of a line of 8 virtual drives, each drive with a
// random fixture fault, a quarter of the runs stopped at a random file
// operation (each run in a child process, as a killed station). Then the
// record is checked: no serial number or WWN on two drives whose Download
// passed, no row lost or cut, the yield counters equal to the logged rows
// counted by the yield rule, the settings file intact. Runs only with
// `ctest -C soak -L soak`; KV_SOAK_RUNS, KV_SOAK_SEED and KV_SOAK_KILL_EVERY
// (one run in N is stopped; 0 for none) change its size, seed and kills.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device/discovery_window.h"
#include "device/enum_usb_device.h"
#include "platform/file_system.h"
#include "platform/sim/sim_platform.h"
#include "run/run_journal.h"
#include "run/yield_file.h"
#include "station/station_run.h"
#include "support/child_process.h"
#include "support/daily_log_rows.h"
#include "support/folder_production.h"
#include "support/run_ticks.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"
#include "tools/sample_station.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using platform::FileCall;

constexpr int kDrives = 8;

int EnvNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// The fixture faults a drive may get; most drives get none.
const char* const kFaults[] = {
    "bad-over-ratio",  "dram-fail",        "flash-if-fail:0x21", "handshake-fail",
    "read-error:5000", "write-error:5000", "miscompare:5000",    "table-damage:0.1",
    "unplug:write",    "unplug:program3",  "hang:program4",      "busy:program3",
    "id-mismatch:0.0",
};

// One run of the line in this (child) process: start, discovery, START, close.
// A fault armed before START may stop the process anywhere in the run.
int RunLine(const std::string& folder, FileCall call, int nth, const std::string& countsFile) {
    const int status = test::ProduceFolderOnce(folder, [&] {
        if (nth > 0)
            platform::ArmFileFault(call, nth, platform::FileFaultAction::kStop);
        else
            platform::CountFileCalls();
    });
    if (status == 0 && !countsFile.empty())
        test::SaveFileCallCounts(countsFile);
    return status;
}

TEST(RecordsSoak, ManyRunsWithFaultsAndKillsKeepTheRecordWhole) {
    const int runs = EnvNumber("KV_SOAK_RUNS", 200);
    const unsigned seed = static_cast<unsigned>(EnvNumber("KV_SOAK_SEED", 13));
    const int killEvery = EnvNumber("KV_SOAK_KILL_EVERY", 4);  // 0: no kills
    std::mt19937 random(seed);
    test::TempFolder scratch("kv_soak");
    const std::string folder = scratch.File("station");
    tools::SampleOptions options;
    options.drives = kDrives;
    std::string error;
    ASSERT_TRUE(tools::WriteSampleStation(folder, options, error)) << error;
    const std::string fixture = folder + "/Fixture.ini";
    const std::string pristine = test::ReadWholeFile(fixture);
    const std::string logDir = folder + "/log/";

    std::vector<int> counts(static_cast<std::size_t>(FileCall::kCount), 0);
    const auto started = std::chrono::steady_clock::now();
    int killed = 0;
    int faultedDrives = 0;
    int endedNormally = 0;
    for (int r = 0; r < runs; ++r) {
        test::WriteWholeFile(fixture, pristine);
        for (int drive = 1; drive <= kDrives; ++drive) {
            if (random() % 3 != 0)
                continue;
            ASSERT_TRUE(
                test::AddDriveFault(fixture, drive, kFaults[random() % std::size(kFaults)]));
            ++faultedDrives;
        }
        // The first run counts the file operations a run makes; a quarter of
        // the later runs is stopped at a random one of them.
        FileCall call = FileCall::kWrite;
        int nth = 0;
        if (r > 0 && killEvery > 0 && random() % static_cast<unsigned>(killEvery) == 0) {
            const FileCall kinds[] = {FileCall::kOpen,   FileCall::kWrite, FileCall::kFlush,
                                      FileCall::kRename, FileCall::kSync,  FileCall::kRemove};
            call = kinds[random() % std::size(kinds)];
            const int most = std::max(1, counts[static_cast<std::size_t>(call)]);
            nth = 1 + static_cast<int>(random() % static_cast<unsigned>(most));
        }
        const std::string countsFile = r == 0 ? scratch.File("counts") : "";
        test::ChildProcess child(
            [&](test::ChildProcess&) { return RunLine(folder, call, nth, countsFile); });
        const int status = child.Wait();
        if (status == platform::kFileFaultStopStatus) {
            ++killed;
        } else {
            ASSERT_EQ(status, 0) << "run " << r;
            ++endedNormally;
        }
        if (r == 0) {
            counts = test::LoadFileCallCounts(countsFile);
            ASSERT_EQ(counts.size(), static_cast<std::size_t>(FileCall::kCount));
        }
    }

    // The last start completes whatever the last kill left.
    test::WriteWholeFile(fixture, pristine);
    std::string loadError;
    auto sim = platform::SimPlatform::Load(fixture, loadError);
    ASSERT_NE(sim, nullptr) << loadError;
    SilentUi ui;
    Station station(ui, *sim, folder);
    station.lockFolder = folder + "/locks";
    ASSERT_TRUE(station.Start()) << "settings file intact: " << ui.lastText;
    EXPECT_FALSE(fs::exists(RunJournalPath(logDir)));

    const test::DailyLogRows log = test::ReadDailyLogRows(logDir);
    EXPECT_TRUE(log.whole) << "a row was cut or glued";
    // Rows come in whole runs: ports 1..8 in order, never a run in part.
    int runsOnRecord = 0;
    for (std::size_t i = 0; i < log.rows.size(); ++i) {
        char port[16];
        std::snprintf(port, sizeof port, "%06d", static_cast<int>(i % kDrives) + 1);
        EXPECT_EQ(log.rows[i].at("Port."), port) << "row " << i;
    }
    EXPECT_EQ(log.rows.size() % kDrives, 0u);
    runsOnRecord = static_cast<int>(log.rows.size() / kDrives);
    EXPECT_GE(runsOnRecord, endedNormally);
    EXPECT_LE(runsOnRecord, runs);

    // The yield rule: a port cut off by its watchdog (T00) is not counted.
    YieldCounters fromRows;
    std::map<std::string, int> serials;
    std::map<std::string, int> wwns;
    int duplicates = 0;
    for (const auto& row : log.rows) {
        const std::string& result = row.at("Result");
        if (result != "T00")
            ++fromRows.TotalTestCount;
        if (result == "Pass")
            ++fromRows.NumberOfPass;
        const auto download = row.find("Down");
        if (download != row.end() && download->second == "Pass") {
            for (auto* seen : {&serials, &wwns}) {
                const std::string& number = row.at(seen == &serials ? "SerialNumber" : "WWN");
                if ((*seen)[number]++ > 0 && ++duplicates <= 10) {
                    ADD_FAILURE() << "given twice: " << number << " (row No. " << row.at("No.")
                                  << ", port " << row.at("Port.") << ")";
                }
            }
        }
    }
    const YieldCounters saved = ReadYieldFile(logDir);
    EXPECT_EQ(saved.TotalTestCount, fromRows.TotalTestCount);
    EXPECT_EQ(saved.NumberOfPass, fromRows.NumberOfPass);
    EXPECT_EQ(station.settings.block.Yield.TotalTestCount, fromRows.TotalTestCount);
    EXPECT_EQ(duplicates, 0) << "serial numbers or WWNs on two drives whose Download passed";

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "[ soak ] seed %u: %d runs of %d drives (%d drives with a fault), %d stopped at a file "
        "operation, %d ended normally; %d runs on record (%zu rows), yield %d / %d, %zu "
        "Download-passed serial numbers, %d duplicates; %.1f s\n",
        seed, runs, kDrives, faultedDrives, killed, endedNormally, runsOnRecord, log.rows.size(),
        saved.NumberOfPass, saved.TotalTestCount, serials.size(), duplicates, seconds);
}

}  // namespace
}  // namespace kv
