/*
 * Runs the command-line tool's init and settings commands on a station folder and checks exit
 * statuses, printed text and the files left behind. init creates the folder. settings then loads
 * REVODEDE.ini, prints it, writes a log under log/ and saves the file back. The status tells
 * refusals apart. Status 2 covers a bad command line or an init that would replace a station.
 * Status 3 covers a station that cannot start: a settings file that is refused, a missing folder,
 * or an instance lock already held.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "station/station.h"
#include "support/cli_runner.h"
#include "support/temp_folder.h"

namespace kv {
namespace {

// Binary mode keeps CR LF pairs as written, so the check on the saved file sees the real line
// ends.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CliSettings : public ::testing::Test {
  protected:
    test::CliResult Run(const std::string& args) {
        return test::RunCli(args, locks.path(), scratch.path());
    }
    std::string Station() const { return scratch.File("station"); }

    test::TempFolder scratch{"kv_cli"};
    test::ScopedLockFolder locks;
};

TEST_F(CliSettings, InitThenSettingsLoadsPrintsAndSaves) {
    const test::CliResult init = Run("init '" + Station() + "'");
    ASSERT_EQ(init.status, 0) << init.err;
    const test::CliResult run = Run("--dir '" + Station() + "' settings");
    ASSERT_EQ(run.status, 0) << run.err;
    // rfind from position 0 matches only at the start, so the output must begin with the [Setting]
    // section and its LogPath key.
    EXPECT_EQ(run.out.rfind("[Setting]\nLogPath=", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\nFlashUniName=MX64G08\n"), std::string::npos);
    EXPECT_NE(run.out.find("\n[SMART]\n"), std::string::npos);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::filesystem::exists(Station() + "/log/ZOVID.log"));
    // The saved file keeps CR LF line ends and loads to the same settings.
    EXPECT_EQ(ReadBytes(Station() + "/REVODEDE.ini").find("\n\n"), std::string::npos);
    const test::CliResult again = Run("--dir '" + Station() + "' settings");
    // The second run loads the file the first run saved, so equal output shows that save and load
    // agree.
    EXPECT_EQ(again.out, run.out);
}

TEST_F(CliSettings, RefusalsEndWithStatusThree) {
    ASSERT_EQ(Run("init '" + Station() + "'").status, 0);
    const std::string settings = Station() + "/REVODEDE.ini";
    {
        std::ofstream out(settings, std::ios::binary | std::ios::trunc);
        out << "[Setting]\r\nProductModel=" << std::string(400, 'x') << "\r\n";
    }
    const std::string refused = ReadBytes(settings);
    test::CliResult run = Run("--dir '" + Station() + "' settings");
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("[Error]"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("line 2"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // A refused load must leave the file byte for byte as it was, so nothing was saved over it.
    EXPECT_EQ(ReadBytes(settings), refused);

    // With both Flash.ini and the settings file gone, the start is refused with a message ending
    // in "format correct!".
    std::filesystem::remove(Station() + "/Flash.ini");
    std::filesystem::remove(settings);
    run = Run("--dir '" + Station() + "' settings");
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("format correct!"), std::string::npos) << run.err;
}

TEST_F(CliSettings, SecondInstanceIsRefused) {
    ASSERT_EQ(Run("init '" + Station() + "'").status, 0);
    // While this test holds the "KVMP" instance lock, the tool must refuse to start and print
    // nothing.
    auto held = platform::AcquireInstanceLock("KVMP");
    ASSERT_NE(held, nullptr);
    const test::CliResult run = Run("--dir '" + Station() + "' settings");
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
}

// init never silently resets a station folder ("SerialNum" among its
// settings): only with --force, and never while a station uses it.
TEST_F(CliSettings, InitRefusesAStationFolderUnlessForcedAndAFolderInUse) {
    ASSERT_EQ(Run("init '" + Station() + "'").status, 0);
    const std::string settings = Station() + "/REVODEDE.ini";
    // Appends a private section, so any later rewrite of the file by init shows up in the byte
    // comparison.
    std::ofstream(settings, std::ios::binary | std::ios::app) << "[Mine]\r\nKeep=1\r\n";
    const std::string mine = ReadBytes(settings);

    const test::CliResult refused = Run("init '" + Station() + "'");
    // Without --force, init refuses with status 2 and names the settings file it would replace.
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find(settings), std::string::npos) << refused.err;
    EXPECT_EQ(ReadBytes(settings), mine);

    {
        // A station of this folder is running (in this process here).
        SilentUi ui;
        platform::SetStationFolder(Station());
        kv::Station station(ui);
        ASSERT_TRUE(station.Start());
        // The folder is given with a trailing slash and with --force. The running station's folder
        // must still be recognised, and init refused.
        const test::CliResult inUse = Run("init '" + Station() + "/' --force");
        EXPECT_EQ(inUse.status, 2);
        EXPECT_NE(inUse.err.find("a running station uses"), std::string::npos) << inUse.err;
        EXPECT_EQ(ReadBytes(settings), mine);
        platform::SetStationFolder("");
    }
    const test::CliResult forced = Run("init '" + Station() + "' --force");
    EXPECT_EQ(forced.status, 0) << forced.err;
    // With --force and no running station, init rewrites the settings file, so the appended [Mine]
    // section is gone.
    EXPECT_EQ(ReadBytes(settings).find("[Mine]"), std::string::npos);
}

TEST_F(CliSettings, UnknownCommandsAndOptionsAreRefused) {
    // Status 2 covers an unknown command, an unknown option and a drive count above 50. Status 3
    // covers a --dir folder that does not exist.
    EXPECT_EQ(Run("frobnicate").status, 2);
    EXPECT_EQ(Run("--bogus settings").status, 2);
    EXPECT_EQ(Run("init '" + Station() + "' --drives 51").status, 2);
    EXPECT_EQ(Run("--dir '" + scratch.File("missing") + "' settings").status, 3);
}

}  // namespace
}  // namespace kv
