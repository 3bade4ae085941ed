// Files the station reads that are no readable files: a folder where the
// settings, the parts list, a firmware file or a table text belongs gives a
// message naming it and an honest exit status, never an abort.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_station_folder.h"

namespace kv {
namespace {

using CliBadFiles = test::CliStationFolder;

TEST_F(CliBadFiles, AFolderWhereAStationFileBelongsIsNamedNeverAnAbort) {
    Init(1);
    struct Case {
        std::string file;
        int status;
        std::string message;  // followed by the folder's path
    };
    const Case cases[] = {
        {"REVODEDE.ini", 3, "The settings file "},
        {"Flash.ini", 3, "Please make sure the flash file "},
        {"SYS_S.bin", 2, "Can't open: "},
    };
    for (const Case& c : cases) {
        const std::string path = StationFile(c.file);
        const std::string saved = test::ReadWholeFile(path);
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
        const test::CliResult result = RunIn("run");
        std::filesystem::remove(path);
        test::WriteWholeFile(path, saved);
        EXPECT_EQ(result.status, c.status) << c.file << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message + path), std::string::npos) << result.err;
    }
}

TEST_F(CliBadFiles, AFolderGivenAsATableTextFailsThePut) {
    Init(1);
    std::filesystem::create_directory(scratch.File("table"));
    const char* puts[][2] = {{"put-def", "Put Def. Table Fail"},
                             {"put-later", "Put Later Table Fail"}};
    for (const auto& put : puts) {
        const test::CliResult result =
            RunIn(std::string("run --special-mode --password tupelka ") + "--table " + put[0] +
                  " '" + scratch.File("table") + "'");
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find(put[1]), std::string::npos) << result.err;
    }
}

// With the SATA box unticked the station never reads the station folder as a
// firmware file: "DownloadType" 2 writes "SYS_U.bin", 0 refuses START.
TEST_F(CliBadFiles, DownloadTypeWithoutTheSataFile) {
    Init(1);
    SetKey("TestItems", "DownloadType", "2");
    const test::CliResult usb = RunIn("run");
    EXPECT_NE(usb.status, -1) << usb.err;
    EXPECT_EQ(usb.err.find("Can't open"), std::string::npos) << usb.err;
    EXPECT_NE(usb.out.find("1\tKV5100000001"), std::string::npos) << usb.out;

    SetKey("TestItems", "DownloadType", "0");
    const test::CliResult none = RunIn("run");
    EXPECT_EQ(none.status, 2) << none.err;
    EXPECT_NE(none.err.find("At lease one bin file needed!"), std::string::npos) << none.err;
}

// A system firmware file that fails the file check is never written to a
// drive: START refuses it with the corrupt-file message.
TEST_F(CliBadFiles, ACorruptSystemFirmwareFileRefusesStart) {
    Init(1);
    std::string image = test::ReadWholeFile(StationFile("SYS_S.bin"));
    ASSERT_GT(image.size(), 100U);
    image[100] = static_cast<char>(image[100] + 1);  // the byte sum no longer checks
    test::WriteWholeFile(StationFile("SYS_S.bin"), image);
    const test::CliResult refused = RunIn("run");
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("The " + StationFile("SYS_S.bin") +
                               " is a corrupt file, please check it."),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out.find("Pass"), std::string::npos) << refused.out;
}

}  // namespace
}  // namespace kv
