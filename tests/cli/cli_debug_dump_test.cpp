#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/cli_runner.h"
#include "support/temp_folder.h"

namespace kv {
namespace {

// With debug dumps on (as special mode turns them on) a line still passes:
// Download's read-back of the firmware pages after the commit is judged by
// the page reads themselves, and leaves its dumps in the station folder.
TEST(CliDebugDump, ALineWithDebugDumpsPassesAndLeavesTheDumps) {
    test::TempFolder scratch{"kv_cli_dump"};
    test::ScopedLockFolder locks;
    const std::string station = scratch.path() + "/station";
    auto run = [&](const std::string& args) {
        return test::RunCli(args, locks.path(), scratch.path());
    };
    ASSERT_EQ(run("init '" + station + "' --drives 2").status, 0);
    std::ofstream(station + "/REVODEDE.ini", std::ios::binary | std::ios::app)
        << "[RDSetting]\r\nDumpDebugFile=1\r\n";
    const test::CliResult produced = run("--dir '" + station + "' run");
    EXPECT_EQ(produced.status, 0) << produced.out << produced.err;
    EXPECT_NE(produced.out.find("1\tKV5100000001\t000000001\tPass\t-"), std::string::npos)
        << produced.out;
    int readBacks = 0;
    for (const auto& entry : std::filesystem::directory_iterator(station)) {
        readBacks += entry.path().filename().string().rfind("UP", 0) == 0 ? 1 : 0;
    }
    EXPECT_GT(readBacks, 0);
}

}  // namespace
}  // namespace kv
