#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "cli/cli_station_folder.h"
#include "support/run_tool.h"

namespace kv {
namespace {

using CliRun = test::CliStationFolder;

// The "Port N: P%" lines of standard error, per port.
std::map<int, std::vector<int>> GaugeLines(const std::string& err) {
    std::map<int, std::vector<int>> gauges;
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) {
        int port = 0;
        int percent = 0;
        char sign = 0;
        if (std::sscanf(line.c_str(), "Port %d: %d%c", &port, &percent, &sign) == 3 &&
            sign == '%') {
            gauges[port].push_back(percent);
        }
    }
    return gauges;
}

TEST_F(CliRun, ASampleLineIsProducedAndReportedPortByPort) {
    Init(3);
    const test::CliResult produced = RunIn("run");
    EXPECT_EQ(produced.status, 0) << produced.err;
    EXPECT_EQ(produced.out,
              "Port\tSerialNumber\tWwn\tResult\tErrorCode\n"
              "1\tKV5100000001\t000000001\tPass\t-\n"
              "2\tKV5100000002\t000000002\tPass\t-\n"
              "3\tKV5100000003\t000000003\tPass\t-\n"
              "Yield\t3 / 3\n");
    // Every worker's captions reach standard error, in order per port, and its
    // gauge as one line per whole percent it reached, up to 100.
    const auto first = produced.err.find("Port 1: Start");
    const auto last = produced.err.find("Port 1: Check Temperature");
    EXPECT_NE(first, std::string::npos) << produced.err;
    EXPECT_NE(last, std::string::npos);
    EXPECT_LT(first, last);
    // The formatter's report comes as the port's own lines, after its "Disk
    // Format" caption, and each port's caption after the run follows.
    const auto format = produced.err.find("Port 1: Disk Format");
    const auto report = produced.err.find("[Port 1] Initialising reserved sectors and FATs...");
    EXPECT_LT(format, report) << produced.err;
    EXPECT_LT(report, last);
    EXPECT_LT(last, produced.err.find("Port 1 result: Pass"));
    EXPECT_NE(produced.err.find("Port 3 result: Pass"), std::string::npos);
    const auto gauges = GaugeLines(produced.err);
    ASSERT_EQ(gauges.size(), 3u) << produced.err;
    for (const auto& [port, values] : gauges) {
        SCOPED_TRACE(port);
        EXPECT_EQ(std::set<int>(values.begin(), values.end()).size(), values.size());
        EXPECT_EQ(values.back(), 100);
    }
    // The numbering and the yield went on: a second run gives the next
    // serial numbers; the yield's "Reset" then zeroes the counters on file.
    const test::CliResult again = RunIn("run");
    EXPECT_NE(again.out.find("1\tKV5100000004\t000000004\tPass\t-\n"), std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("Yield\t6 / 6\n"), std::string::npos) << again.out;
    const test::CliResult reset = RunIn("reset-yield");
    EXPECT_EQ(reset.status, 0) << reset.err;
    EXPECT_EQ(reset.out, "0 / 0\n");
    const std::string yield = test::ReadWholeFile(StationFile("log/ZOVID.log"));
    EXPECT_NE(yield.find("TotalTestCount=0"), std::string::npos) << yield;
    EXPECT_NE(yield.find("NumberOfPass=0"), std::string::npos) << yield;

    // The produced drive's own firmware answers with the identify data the
    // station gave it, as the standard decoder reads it, with the maximum
    // address the sample's Set Max LBA gave it.
    const test::CliResult identify = RunIn("identify 1");
    ASSERT_EQ(identify.status, 0) << identify.err;
    const std::string words = scratch.File("identify.txt");
    test::WriteWholeFile(words, identify.out);
    const test::ToolResult decoded = test::RunTool("hdparm --Istdin < " + test::ShellQuote(words));
    for (const char* line : {"Checksum: correct", "KV5100000004", "Korvane KVR51X 64GB SSD",
                             "KV51A203", "55cd2e4000000004",
                             "LBA48  user addressable sectors:"
                             "    58626288"}) {
        EXPECT_NE(decoded.output.find(line), std::string::npos) << line << "\n" << decoded.output;
    }
}

TEST_F(CliRun, TheRdPageTransfersATableOnlyInSpecialMode) {
    Init(1);
    ASSERT_EQ(RunIn("run").status, 0);
    const test::CliResult hidden = RunIn("run --table get-def def.txt");
    EXPECT_EQ(hidden.status, 2);
    EXPECT_NE(hidden.err.find("--table refused: the \"RD\" page is hidden"), std::string::npos)
        << hidden.err;
    EXPECT_EQ(hidden.out, "");

    const test::CliResult got = RunIn("run --special-mode --table get-def def.txt");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.err.find("Enter Special mode"), std::string::npos) << got.err;
    EXPECT_NE(got.err.find("] Get Def. Table O.K."), std::string::npos) << got.err;
    EXPECT_FALSE(test::ReadWholeFile(StationFile("def.txt")).empty());
}

TEST_F(CliRun, OnATerminalTheProgressIsATableRedrawnInPlace) {
    Init(2);
    // `script` gives the station a terminal for its standard streams.
    const std::string command = "KV_LOCK_DIR=" + test::ShellQuote(locks.path()) + " " +
                                test::ShellQuote(KV_CLI_PATH) + " --dir " +
                                test::ShellQuote(Station()) + " run";
    const test::ToolResult shown =
        test::RunTool("script -qec " + test::ShellQuote(command) + " /dev/null < /dev/null");
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_NE(shown.output.find("A\r\x1b[J"), std::string::npos) << "the cursor goes back up";
    EXPECT_NE(shown.output.find("Port  2  Check Temperature"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("Elapsed: "), std::string::npos);
    EXPECT_EQ(shown.output.find("Port 1: "), std::string::npos) << "no line per change";
    EXPECT_NE(shown.output.find("2\tKV5100000002\t000000002\tPass\t-"), std::string::npos);
}

}  // namespace
}  // namespace kv
