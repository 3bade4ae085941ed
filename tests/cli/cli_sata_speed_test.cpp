/*
 * Produces one drive under two LimitSATASpeed values and decodes its identify data with hdparm to
 * see which SATA generations it advertises.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/cli_runner.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

namespace kv {
namespace {

// The SATA generations a produced drive advertises come from the speed byte
// START read from the drive (0x0E for a new drive in loader mode: 1.5, 3 and
// 6 Gb/s), cut to "LimitSATASpeed" generations when that is set.
TEST(CliSataSpeed, TheProducedDriveAdvertisesTheSpeedStartRead) {
    struct Case {
        const char* limit;
        bool gen3;
    };
    // A limit of 0 leaves all three generations. A limit of 2 keeps only Gen1 and Gen2, so Gen3
    // must be missing.
    for (const Case c : {Case{"0", true}, Case{"2", false}}) {
        SCOPED_TRACE(c.limit);
        // Each case builds its own scratch and lock folders, so the second case starts from a new
        // station rather than the first case's settings and numbering.
        test::TempFolder scratch{"kv_cli_speed"};
        test::ScopedLockFolder locks;
        const std::string station = scratch.path() + "/station";
        auto run = [&](const std::string& args) {
            return test::RunCli(args, locks.path(), scratch.path());
        };
        ASSERT_EQ(run("init '" + station + "' --drives 1").status, 0);
        {
            std::ifstream in(station + "/REVODEDE.ini", std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            std::string settings = text.str();
            const std::string section = "[DeviceSetting]\r\n";
            const auto at = settings.find(section);
            ASSERT_NE(at, std::string::npos);
            // The key goes just after the [DeviceSetting] header, with the CRLF line end the file
            // already uses. The file is read and rewritten in binary so no line ends are
            // translated.
            settings.insert(at + section.size(), std::string("LimitSATASpeed=") + c.limit + "\r\n");
            std::ofstream(station + "/REVODEDE.ini", std::ios::binary | std::ios::trunc)
                << settings;
        }
        const test::CliResult produced = run("--dir '" + station + "' run");
        ASSERT_EQ(produced.status, 0) << produced.err;
        const test::CliResult identify = run("--dir '" + station + "' identify 1");
        ASSERT_EQ(identify.status, 0) << identify.err;
        const std::string words = scratch.path() + "/identify.txt";
        { std::ofstream(words) << identify.out; }
        const std::string decoded =
            test::RunTool("hdparm --Istdin < " + test::ShellQuote(words)).output;
        EXPECT_NE(decoded.find("Gen1 signaling speed (1.5Gb/s)"), std::string::npos) << decoded;
        EXPECT_NE(decoded.find("Gen2 signaling speed (3.0Gb/s)"), std::string::npos) << decoded;
        // Gen3's line is compared as a presence flag. The one check fails both when the line is
        // missing at limit 0 and when it shows at limit 2.
        EXPECT_EQ(decoded.find("Gen3 signaling speed (6.0Gb/s)") != std::string::npos, c.gen3)
            << decoded;
    }
}

}  // namespace
}  // namespace kv
