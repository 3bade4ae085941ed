/*
 * Runs the command-line tool on sample station folders and checks the tab-separated tables that
 * its scan and remove commands print. Each test builds a station with init and then runs a command
 * in it through RunCli, giving it the fixture's lock and scratch folders. Rows splits the printed
 * text for checking. The tests also check refusals at start: a named fixture that cannot be
 * loaded, or a station with neither a fixture file nor a device backend, ends with status 3 and a
 * message on the error stream.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "device/discovery_text.h"
#include "emulator/drive.h"
#include "platform/instance_lock.h"
#include "support/cli_runner.h"
#include "support/temp_folder.h"

namespace kv {
namespace {

// Splits printed text into rows at each LF, and each row into cells at each tab. A line with no
// tab gives one cell, and a trailing tab gives an empty last cell, so "1\t\tx" yields {"1", "",
// "x"}.
std::vector<std::vector<std::string>> Rows(const std::string& table) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
             start = tab + 1) {
            cells.push_back(line.substr(start, tab - start));
        }
        // The text after the last tab, or the whole line when it has none, is the row's last cell.
        cells.push_back(line.substr(start));
        rows.push_back(cells);
    }
    return rows;
}

// Every run gets this test's own lock folder and scratch folder, and the station folder lives
// inside the scratch folder.
class CliScan : public ::testing::Test {
  protected:
    test::CliResult Run(const std::string& args) {
        return test::RunCli(args, locks.path(), scratch.path());
    }
    std::string Station() const { return scratch.File("station"); }

    test::TempFolder scratch{"kv_cli_scan"};
    test::ScopedLockFolder locks;
};

TEST_F(CliScan, TheSampleFolderShowsDriveKOnPortK) {
    // Covers one drive, a middle count and the largest count init takes, since 51 is refused with
    // status 2 in the settings tests. Each count gets its own folder, because init refuses a
    // folder that already holds a station.
    for (const int drives : {1, 9, 50}) {
        SCOPED_TRACE(drives);
        const std::string station = Station() + std::to_string(drives);
        ASSERT_EQ(Run("init '" + station + "' --drives " + std::to_string(drives)).status, 0);
        const test::CliResult scan = Run("--dir '" + station + "' scan");
        ASSERT_EQ(scan.status, 0) << scan.err;
        const auto rows = Rows(scan.out);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0], (std::vector<std::string>{"Port", "Attached", "Present", "Bridge", "Bus",
                                                     "CapacityMB", "Loader", "DevicePath"}));
        // One header row plus one row per drive: 9 drives give 10 rows, and row k describes port
        // k.
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(drives) + 1);
        for (int k = 1; k <= drives; ++k) {
            const std::vector<std::string>& row = rows[static_cast<std::size_t>(k)];
            ASSERT_EQ(row.size(), 8u);
            EXPECT_EQ(row[0], std::to_string(k));
            EXPECT_EQ(row[1], "1");
            EXPECT_EQ(row[2], "1") << "port " << k;
            EXPECT_NE(row[3], "0");
            EXPECT_TRUE(row[4] == "SATA" || row[4] == "USB") << row[4];
            // The device path must contain the lowercased DriveSerial of the sample drive named
            // "drive" plus k, followed by "&0#".
            const std::string serial =
                LowerCase(kv::emu::DriveSerial("drive" + std::to_string(k))) + "&0#";
            EXPECT_NE(row[7].find(serial), std::string::npos) << row[7];
        }
    }
}

TEST_F(CliScan, RemoveTakesEveryDriveOffAndNamedFixturesAreUsed) {
    ASSERT_EQ(Run("init '" + Station() + "' --drives 3").status, 0);
    const test::CliResult removed = Run("--dir '" + Station() + "' remove");
    EXPECT_EQ(removed.status, 0) << removed.err;
    const auto rows = Rows(removed.out);
    // remove prints the same table as scan: the header and one row for each of the 3 drives.
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t k = 1; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k][1], "1");  // still on its port
        EXPECT_EQ(rows[k][2], "0");  // but no longer a disk
    }
    // A fixture named on the command line that cannot be loaded refuses the start.
    const test::CliResult missing =
        Run("--dir '" + Station() + "' --fixture '" + scratch.File("none.ini") + "' scan");
    // The message names the fixture file that could not be loaded.
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("none.ini"), std::string::npos) << missing.err;
}

TEST_F(CliScan, CommandsThatReachDrivesRefuseToStartWithoutAFixtureOrABackend) {
    ASSERT_EQ(Run("init '" + Station() + "' --drives 2").status, 0);
    // The host backend of this build reaches no drive of its own.
    std::filesystem::remove(Station() + "/Fixture.ini");
    // Each of these commands reaches a drive, so each must stop before any work and print nothing
    // on the standard output stream.
    for (const char* command : {"scan", "remove", "identify 1", "run"}) {
        const test::CliResult result = Run("--dir '" + Station() + "' " + command);
        EXPECT_EQ(result.status, 3) << command;
        EXPECT_NE(result.err.find("no virtual fixture and no supported device backend was found"),
                  std::string::npos)
            << command << ": " << result.err;
        EXPECT_EQ(result.out, "") << command;
    }
    // Commands that reach no drive still run.
    EXPECT_EQ(Run("--dir '" + Station() + "' reset-yield").status, 0);
}

}  // namespace
}  // namespace kv
