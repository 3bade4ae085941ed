// The diagnostic program image is checked when the station starts: without a
// sound "GDP.bin" the station says what is wrong, START stays disabled and
// `run` ends with status 2 before any drive is touched or counted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_station_folder.h"

namespace kv {
namespace {

using CliProgramImage = test::CliStationFolder;

TEST_F(CliProgramImage, AnUnsoundImageKeepsStartDisabledAndCountsNothing) {
    Init(2);
    const std::string image = StationFile("GDP.bin");
    const std::string sound = test::ReadWholeFile(image);
    ASSERT_GT(sound.size(), 0x30Au);
    std::string noVersion = sound;
    noVersion.replace(0x304, 6, 6, '\0');

    struct Case {
        const char* name;
        bool present;
        std::string content;
        std::string message;
    };
    const Case cases[] = {
        {"missing", false, "", "<WARNING> Can't find file : " + image},
        {"empty", true, "", "The GDP.bin is a corrupt file, please check it."},
        {"without a version", true, noVersion, "The GDP.bin is a corrupt file, please check it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(image);
        if (c.present)
            test::WriteWholeFile(image, c.content);
        const test::CliResult refused = RunIn("run");
        EXPECT_EQ(refused.status, 2) << refused.err;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("START stays disabled"), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out, "");
        if (std::filesystem::exists(StationFile("log"))) {
            EXPECT_EQ(DailyLog(), "");
        }
    }

    // With the image back the same line is produced, and the yield counts this
    // run alone.
    test::WriteWholeFile(image, sound);
    const test::CliResult produced = RunIn("run");
    EXPECT_EQ(produced.status, 0) << produced.err;
    EXPECT_NE(produced.out.find("Yield\t2 / 2\n"), std::string::npos) << produced.out;
}

}  // namespace
}  // namespace kv
