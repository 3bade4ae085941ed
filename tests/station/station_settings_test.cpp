/*
 * Tests how a Station loads, checks and saves its settings file and the files beside it: the parts
 * list, the machine file, the log folder and the yield counter file. Each test builds a fresh
 * station folder and starts a Station on it. It then reads back the Station's fields, the last
 * message of its silent front end, or the bytes on disk after Close. The second fixture drives the
 * Load and Save buttons through a front end whose file dialog returns a path set in advance. Files
 * are read and written in binary so CR LF line ends compare byte for byte.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "run/test_item_catalogue.h"
#include "station/station.h"
#include "support/temp_folder.h"
#include "tools/sample_gdp_image.h"
#include "tools/sample_station.h"

namespace kv {
namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates any old content, so each call leaves exactly these bytes on disk.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A station folder of its own, with the sample parts list, the sample
// program image and the given settings file; the machine file points into the
// folder and does not exist.
class StationSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetStationFolder(folder.path());
        platform::SetMachineFilePath(folder.File("pc.ini"));
        WriteBytes(folder.File("Flash.ini"), tools::SampleFlashList());
        std::string error;
        ASSERT_TRUE(tools::WriteSampleGdpImage(folder.File("GDP.bin"), error)) << error;
    }
    void TearDown() override { platform::SetMachineFilePath(""); }

    std::string SettingsPath() const { return folder.File("REVODEDE.ini"); }

    test::TempFolder folder{"kv_station"};
    test::ScopedLockFolder locks;
    SilentUi ui;
};

TEST_F(StationSettings, MissingFileIsAnnouncedAndCreatedAtClose) {
    Station station(ui);
    ASSERT_TRUE(station.Start());
    EXPECT_EQ(ui.lastText,
              "The " + SettingsPath() +
                  " file cann't be found, and the application will create the file!\n");
    EXPECT_EQ(ui.lastCaption, "Error");
    EXPECT_EQ(ui.lastIcon, MessageIcon::Error);
    EXPECT_EQ(station.crcLabel, "");
    // The block keeps TimeOut multiplied by 60000: the saved default 200 reads as 200 × 60000 =
    // 12000000.
    EXPECT_EQ(station.settings.block.TimeOut, 12000000);
    station.Close();
    const std::string saved = ReadBytes(SettingsPath());
    // rfind at position 0 tests that the saved file starts with exactly this text.
    EXPECT_EQ(saved.rfind("[Setting]\r\nProductModel=KV\r\nMPVersion=0\r\nTimeOut=200\r\n", 0), 0u);
    EXPECT_EQ(saved.find("\n\n"), std::string::npos) << "every line ends with CR LF";
    // Channel 8 is not in the window's channel list: its first entry is saved.
    EXPECT_NE(saved.find("\r\nChannel=1\r\n"), std::string::npos);
}

// The first Start and Close writes the sample back in the station's own form; the second round
// trip must then reproduce those bytes exactly.
TEST_F(StationSettings, ASavedFileLoadsAndSavesBackByteForByte) {
    WriteBytes(SettingsPath(), tools::SampleSettings());
    {
        Station first(ui);
        ASSERT_TRUE(first.Start());
        first.Close();
    }
    const std::string once = ReadBytes(SettingsPath());
    {
        Station second(ui);
        ASSERT_TRUE(second.Start());
        second.Close();
    }
    EXPECT_EQ(ReadBytes(SettingsPath()), once);
    // Lines the save does not know stay where they were.
    EXPECT_NE(once.find("\r\nLogPath=log\r\n"), std::string::npos);
    EXPECT_NE(once.find("\r\nEnCheckToolOnRemoteDisk=0\r\n"), std::string::npos);
}

TEST_F(StationSettings, CrcLabelIsTheChecksumOfTheStoredBytes) {
    WriteBytes(SettingsPath(), "[Setting]\r\nMPVersion=0\r\n");
    const std::string bytes = ReadBytes(SettingsPath());
    // Computes the CRC-32 with zlib over the file exactly as stored, CR LF pairs included.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                            static_cast<uInt>(bytes.size()));
    char expected[32];
    // The label prints the CRC in upper-case hex with no leading zeros.
    std::snprintf(expected, sizeof expected, "CRC32: %lX", static_cast<unsigned long>(crc));
    Station station(ui);
    ASSERT_TRUE(station.Start());
    EXPECT_EQ(station.crcLabel, expected);
    WriteBytes(folder.File("nine.txt"), "123456789");
    // CBF43926 is the standard CRC-32 check value for "123456789", so the label function uses
    // plain CRC-32.
    EXPECT_EQ(SettingsCrcLabel(folder.File("nine.txt")), "CRC32: CBF43926");
}

TEST_F(StationSettings, RefusedFileEndsTheStartAndIsNeverOverwritten) {
    // Each case trips a different check: an oversized file, a 340-character ProductModel, raw
    // bytes, a tab in SerialNum and a DEL in ProductModel.
    const std::string cases[] = {
        std::string("[Setting]\r\n") + std::string(16400, ';') + "\r\n",
        "[Setting]\r\nProductModel=" + std::string(340, 'x') + "\r\n",
        "[Setting]\r\nMPVersion=0\r\n" + std::string("\0\1\2junk", 7) + "\r\n",
        // Texts that reach log rows, file names and drives take no control character.
        "[DeviceSetting]\r\nSerialNum=KV\t0001\r\n",
        "[Setting]\r\nProductModel=K\x7fV\r\n",
    };
    for (const std::string& bytes : cases) {
        WriteBytes(SettingsPath(), bytes);
        // A fresh front end per case, so lastText is that case's own message.
        SilentUi refusedUi;
        {
            // The station is destroyed before the file is read back, so neither the failed Start
            // nor the destructor may have written it.
            Station station(refusedUi);
            EXPECT_FALSE(station.Start());
        }
        EXPECT_NE(refusedUi.lastText.find(SettingsPath()), std::string::npos) << refusedUi.lastText;
        EXPECT_EQ(refusedUi.lastCaption, "Error");
        EXPECT_EQ(ReadBytes(SettingsPath()), bytes);
    }
}

// Only a missing file takes the defaults: a file that exists but cannot be
// read ends the start (so it never restarts the serial numbers), and a
// byte-order mark before the first section does not hide it.
TEST_F(StationSettings, AnUnreadableFileEndsTheStartAndAByteOrderMarkIsSkipped) {
    // A folder under the settings file's name exists but cannot be read as a file.
    std::filesystem::create_directory(SettingsPath());
    {
        Station station(ui);
        EXPECT_FALSE(station.Start());
    }
    EXPECT_EQ(ui.lastText, "The settings file " + SettingsPath() +
                               " cannot be used: the file cannot be read: is a folder."
                               "\nThe file is left as it is.\n");
    std::filesystem::remove(SettingsPath());

    // A UTF-8 byte-order mark before the first section; TimeOut 300 then reads as 300 × 60000 =
    // 18000000.
    WriteBytes(SettingsPath(), "\xEF\xBB\xBF[Setting]\r\nTimeOut=300\r\n");
    Station station(ui);
    ASSERT_TRUE(station.Start());
    EXPECT_EQ(station.settings.block.TimeOut, 300 * 60000);
    station.Close();
    // The save writes no byte-order mark, so the file starts at its section line.
    EXPECT_EQ(ReadBytes(SettingsPath()).rfind("[Setting]\r\n", 0), 0U);
}

TEST_F(StationSettings, RefusedLineIsNamedInTheMessage) {
    WriteBytes(SettingsPath(),
               "[Setting]\r\nMPVersion=0\r\nProductModel=" + std::string(340, 'x') + "\r\n");
    {
        Station station(ui);
        EXPECT_FALSE(station.Start());
        EXPECT_NE(ui.lastText.find("line 3"), std::string::npos) << ui.lastText;
    }

    WriteBytes(SettingsPath(),
               "[Setting]\r\nMPVersion=0\r\n[DeviceSetting]\r\nSNAutoInc=1\r\n"
               "SerialNum=KV\x01"
               "0001\r\n");
    Station refused(ui);
    EXPECT_FALSE(refused.Start());
    EXPECT_NE(ui.lastText.find("line 5 cannot be used: \"SerialNum\" holds a control character"),
              std::string::npos)
        << ui.lastText;
}

TEST_F(StationSettings, AnUnusablePartsListEndsTheStart) {
    struct Case {
        const char* settings;
        const char* message;
    } cases[] = {
        {"[FlashSetting]\r\nExtFlashFile=\r\n", "Please make sure the flash file  exist!\n"},
        {"[FlashSetting]\r\nExtFlashFile=Missing.ini\r\n",
         "Please make sure the flash file %s format correct!\n"},
    };
    for (const Case& c : cases) {
        WriteBytes(SettingsPath(), c.settings);
        SilentUi partsUi;
        Station station(partsUi);
        EXPECT_FALSE(station.Start());
        std::string expected = c.message;
        // An empty ExtFlashFile leaves nothing between "file" and "exist", hence the double space.
        // A named but missing list gives the second message, with the list's full path in the
        // station folder where %s stands.
        const std::size_t mark = expected.find("%s");
        if (mark != std::string::npos)
            expected.replace(mark, 2, folder.File("Missing.ini"));
        EXPECT_EQ(partsUi.lastText, expected);
    }
}

TEST_F(StationSettings, MachineFileSuppliesTheEncryptionString) {
    WriteBytes(SettingsPath(), "[DeviceSetting]\r\nEncryptionString=Secret\r\n");
    WriteBytes(folder.File("pc.ini"), "abcdef\r\nsecond\r\n");
    {
        Station station(ui);
        ASSERT_TRUE(station.Start());
        // The machine file overrides the settings file's EncryptionString: a first line "abcdef"
        // gives "abc", and encryption is switched on.
        EXPECT_STREQ(station.settings.block.EncryptionString, "abc");
        EXPECT_EQ(station.settings.block.EncryptionEnable, 1);
        station.Close();
    }
    // With the machine file readable the string is not saved over the old one.
    EXPECT_NE(ReadBytes(SettingsPath()).find("EncryptionString=Secret\r\n"), std::string::npos);

    WriteBytes(folder.File("pc.ini"), "a\r\nb");
    Station shortLine(ui);
    ASSERT_TRUE(shortLine.Start());
    // A first line shorter than three characters keeps its line end: "a" followed by CR LF gives
    // "a" and a LF.
    EXPECT_STREQ(shortLine.settings.block.EncryptionString, "a\n");
}

TEST_F(StationSettings, LogPathNamesTheLogFolder) {
    {
        Station station(ui);
        ASSERT_TRUE(station.Start());
        // With no settings file the log folder is log/ under the station folder, and Start creates
        // it.
        EXPECT_EQ(station.logFolder, platform::WithTrailingSeparator(folder.path()) + "log/");
        EXPECT_TRUE(std::filesystem::is_directory(station.logFolder));
    }

    const std::string other = folder.File("results");
    // The spaces around "=" are not part of the value, and the folder gets a trailing separator.
    WriteBytes(SettingsPath(), "[Setting]\r\nLogPath = " + other + "\r\n");
    Station custom(ui);
    ASSERT_TRUE(custom.Start());
    EXPECT_EQ(custom.logFolder, other + "/");
}

TEST_F(StationSettings, LogFolderThatCannotBeCreatedEndsTheStart) {
    // A plain file stands where a folder of the log path must be, so that folder cannot be
    // created.
    WriteBytes(folder.File("blocker"), "a file where the folder should be");
    WriteBytes(SettingsPath(), "[Setting]\r\nLogPath=" + folder.File("blocker") + "/log/\r\n");
    Station station(ui);
    EXPECT_FALSE(station.Start());
    EXPECT_EQ(ui.lastText, "Cannot create log directory.");
}

TEST_F(StationSettings, YieldCountersAreReadAtLoadAndWrittenAtClose) {
    std::filesystem::create_directories(folder.File("log"));
    // Counters live in log/ZOVID.log under [TestRecord]. Close writes back the changed total and
    // keeps the unchanged pass count.
    WriteBytes(folder.File("log/ZOVID.log"),
               "[TestRecord]\r\nTotalTestCount=12\r\nNumberOfPass=9\r\n");
    {
        Station station(ui);
        ASSERT_TRUE(station.Start());
        EXPECT_EQ(station.settings.block.Yield.TotalTestCount, 12);
        EXPECT_EQ(station.settings.block.Yield.NumberOfPass, 9);
        station.settings.block.Yield.TotalTestCount = 13;
        station.Close();
    }
    const std::string zovid = ReadBytes(folder.File("log/ZOVID.log"));
    EXPECT_NE(zovid.find("TotalTestCount=13\r\n"), std::string::npos) << zovid;
    EXPECT_NE(zovid.find("NumberOfPass=9\r\n"), std::string::npos) << zovid;
}

TEST_F(StationSettings, AYieldFileThatCannotBeSavedIsAMessage) {
    Station station(ui);
    ASSERT_TRUE(station.Start());
    // Removing the log folder after Start takes away the counter file's folder, so the save fails
    // and its message names the full path.
    std::filesystem::remove_all(folder.File("log"));
    EXPECT_FALSE(station.SaveYieldCounters());
    EXPECT_EQ(ui.lastText,
              "The yield counters cannot be saved to " + folder.File("log/ZOVID.log") + ".\n");
}

TEST_F(StationSettings, SettingsLockClosesAtALoadAndNeverReopens) {
    WriteBytes(SettingsPath(), "[Setting]\r\nMPVersion=1\r\n");
    Station station(ui);
    ASSERT_TRUE(station.Start());
    // A file with MPVersion=1 leaves the lock closed after Start, and a later load of an
    // MPVersion=0 file does not reopen it. A station that never started opens it on that same
    // load.
    EXPECT_FALSE(station.settingsLockOpen);
    WriteBytes(folder.File("open.ini"), "[Setting]\r\nMPVersion=0\r\n");
    ASSERT_TRUE(station.LoadSettingsFile(folder.File("open.ini")));
    EXPECT_FALSE(station.settingsLockOpen);

    Station unlocked(ui);
    ASSERT_TRUE(unlocked.LoadSettingsFile(folder.File("open.ini")));
    EXPECT_TRUE(unlocked.settingsLockOpen);
}

TEST_F(StationSettings, ExitSavesAlsoWriteTheStationFileWhenAnotherIsCurrent) {
    Station station(ui);
    ASSERT_TRUE(station.Start());
    // A current file that does not exist yet is created by Close, and so is the station file.
    station.currentSettingsFile = folder.File("line2.ini");
    station.Close();
    EXPECT_TRUE(std::filesystem::exists(folder.File("line2.ini")));
    EXPECT_TRUE(std::filesystem::exists(SettingsPath()));
}

TEST_F(StationSettings, SaveThatWouldOutgrowTheImageLeavesTheFileAsItWas) {
    std::string bytes = "[Notes]\r\n";
    while (bytes.size() < 16300)
        bytes += "Line=0123456789012345678901234567890123456789\r\n";
    // Under the limit once CR LF is read as LF, over it once the save adds its keys.
    WriteBytes(SettingsPath(), bytes);
    Station station(ui);
    ASSERT_TRUE(station.Start());
    station.Close();
    EXPECT_NE(ui.lastText.find("was not saved"), std::string::npos) << ui.lastText;
    // The refused save leaves the file exactly as it was, byte for byte.
    EXPECT_EQ(ReadBytes(SettingsPath()), bytes);
}

TEST_F(StationSettings, UnwritableSettingsFileIsReported) {
    Station station(ui);
    ASSERT_TRUE(station.Start());
    // A path under folders that do not exist cannot be written; the call returns false and the
    // message says so.
    EXPECT_FALSE(station.SaveSettingsFile(folder.File("no/such/folder/x.ini")));
    EXPECT_NE(ui.lastText.find("cannot be written"), std::string::npos) << ui.lastText;
}

TEST_F(StationSettings, SecondStationOnTheMachineIsRefused) {
    Station first(ui);
    ASSERT_TRUE(first.Start());
    Station second(ui);
    // The first station still holds the machine's lock while the second starts, so the second is
    // refused and reports that as the reason.
    EXPECT_FALSE(second.Start());
    EXPECT_TRUE(second.refusedAsSecondInstance());
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// A front end whose file dialogs answer with a file named in advance.
class ChoosingUi : public SilentUi {
  public:
    // Keeps the request so tests can check its filter and save flag, and returns the preset
    // answer.
    std::optional<std::string> ChooseFile(const FileChoice& choice) override {
        lastChoice = choice;
        return answer;
    }
    std::optional<std::string> answer;
    FileChoice lastChoice;
};

class IniButtons : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetStationFolder(folder.path());
        platform::SetMachineFilePath(folder.File("pc.ini"));
        WriteBytes(folder.File("Flash.ini"), tools::SampleFlashList());
        // The two files differ only in ProductModel, so that field shows which one was loaded.
        WriteBytes(folder.File("REVODEDE.ini"), "[Setting]\r\nProductModel=Main\r\n");
        WriteBytes(folder.File("other.ini"), "[Setting]\r\nProductModel=Other\r\n");
    }
    void TearDown() override { platform::SetMachineFilePath(""); }

    test::TempFolder folder{"kv_buttons"};
    test::ScopedLockFolder locks;
    ChoosingUi ui;
};

TEST_F(IniButtons, LoadIniKeepsTheCurrentFileSoValuesAreSavedIntoIt) {
    Station station(ui);
    ASSERT_TRUE(station.Start());
    ui.answer = folder.File("other.ini");
    station.LoadIniClick();
    EXPECT_EQ(ui.lastChoice.filter, "INI file(*.ini)|*.ini");
    EXPECT_STREQ(station.settings.block.ProductModel, "Other");
    // Loading other.ini does not change the current file, so Close writes Other into REVODEDE.ini.
    station.Close();
    EXPECT_NE(ReadBytes(folder.File("REVODEDE.ini")).find("ProductModel=Other\r\n"),
              std::string::npos);
}

TEST_F(IniButtons, LoadIniRefusesThePartsList) {
    Station station(ui);
    ASSERT_TRUE(station.Start());
    // The chosen name is the parts list's name in capitals. The load is refused and ProductModel
    // keeps the station file's value.
    ui.answer = folder.File("FLASH.INI");
    station.LoadIniClick();
    EXPECT_EQ(ui.lastText,
              "The file is a setting file for flash, please choose a correct setting file for MP "
              "tool");
    EXPECT_STREQ(station.settings.block.ProductModel, "Main");
}

TEST_F(IniButtons, CustomPathIsUsedWithoutADialog) {
    // With SupportCustIniFilePath on, the load takes CustIniFilePath with no dialog; a missing
    // path ends in a message with the confirmation icon.
    WriteBytes(folder.File("REVODEDE.ini"),
               "[Setting]\r\nSupportCustIniFilePath=1\r\nCustIniFilePath=" +
                   folder.File("missing.ini") + "\r\n");
    Station station(ui);
    ASSERT_TRUE(station.Start());
    station.LoadIniClick();
    EXPECT_EQ(ui.lastText, "File " + folder.File("missing.ini") + " does not exist.");
    EXPECT_EQ(ui.lastIcon, MessageIcon::Confirmation);

    std::snprintf(station.settings.block.CustIniFilePath,
                  sizeof station.settings.block.CustIniFilePath, "%s",
                  folder.File("other.ini").c_str());
    station.LoadIniClick();
    EXPECT_STREQ(station.settings.block.ProductModel, "Other");
    // Unlike a load through the dialog, a custom-path load makes that file the current one.
    EXPECT_EQ(station.currentSettingsFile, folder.File("other.ini"));
}

TEST_F(IniButtons, SaveIniWritesTheChosenFileThenTheStationFileAgain) {
    Station station(ui);
    ASSERT_TRUE(station.Start());
    ui.answer = folder.File("copy.ini");
    station.SaveIniClick();
    EXPECT_EQ(ui.lastChoice.filter, "EEPROM INI file(*.ini)|*.ini");
    EXPECT_TRUE(ui.lastChoice.save);
    EXPECT_NE(ReadBytes(folder.File("copy.ini")).find("ProductModel=Main\r\n"), std::string::npos);
    // Save As writes the copy but keeps REVODEDE.ini as the current file.
    EXPECT_EQ(station.currentSettingsFile, "REVODEDE.ini");
}

}  // namespace
}  // namespace kv
