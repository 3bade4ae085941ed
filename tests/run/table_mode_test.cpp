/*
 * Tests RunTableMode, which moves defect and later tables between a drive and files in a station
 * folder, and reports operator messages and one outcome. FakeTableDrive stands in for the drive:
 * it appends each call to calls and returns the flag set for it, and Finished stores the outcome.
 * Each run first checks the flash module (skipped in special mode) and the code blocks, then does
 * the chosen transfers in the order get defect, put defect, get later, put later. TableModeTest
 * gives each test its own temporary folder and table file names.
 */
#include "run/table_mode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kv {
namespace {

class FakeTableDrive : public TableDrive {
  public:
    bool moduleOk = true;
    bool blocksOk = true;
    bool transferOk = true;
    int presence = 1;
    std::vector<std::string> calls;

    // Each flag holds until a test changes it, so a failure set once affects every later run in
    // that test.
    bool FlashModuleTest(int) override { return Call("module", moduleOk); }
    bool GetCodeBlocks(int) override { return Call("blocks", blocksOk); }
    bool GetDefectTable(int, const std::string& path, int code) override {
        // Writing a file even when the get fails lets the tests see that RunTableMode deletes a
        // failed get's file.
        std::ofstream(path) << "partial";  // a failed get may leave a file behind
        return Call("getdef " + path + " " + std::to_string(code), transferOk);
    }
    bool PutDefectTable(int, const std::string& path, int) override {
        return Call("putdef " + path, transferOk);
    }
    // Called after a put defect table to check that a table is now on the drive; kNoDefectTable
    // makes the put fail.
    int CheckDefectTable(int) override {
        calls.push_back("presence");
        return presence;
    }
    bool GetLaterTable(int, const std::string& path, int) override {
        return Call("getlater " + path, transferOk);
    }
    bool PutLaterTable(int, const std::string& path, int) override {
        return Call("putlater " + path, transferOk);
    }
    void Wait(int ms) override { calls.push_back("wait " + std::to_string(ms)); }
    // A non-empty fault is added to a failed put's message after the file path.
    std::string TableFault(int) override { return fault; }
    std::string fault;  // why a put refused its text
    // Called once per RunTableMode: finished counts the calls and outcome keeps the last one.
    void Finished(const TableModeOutcome& o) override {
        ++finished;
        outcome = o;
    }
    int finished = 0;
    TableModeOutcome outcome;

  private:
    bool Call(const std::string& what, bool ok) {
        calls.push_back(what);
        return ok;
    }
};

class TableModeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Adding the test's name keeps tests apart, and the trailing slash lets the tests build
        // table paths by plain concatenation.
        folder_ = (std::filesystem::path(::testing::TempDir()) /
                   (std::string("table_mode_") +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                      .string() +
                  "/";
        std::filesystem::create_directories(folder_);
        // A get writes to TableIn's file and a put reads TableOut's, so def_out.txt is the file
        // fetched and def_in.txt the file sent; the later-table names work the same way.
        std::snprintf(settings_.TableIn, sizeof settings_.TableIn, "def_out.txt");
        std::snprintf(settings_.TableOut, sizeof settings_.TableOut, "def_in.txt");
        std::snprintf(settings_.LaterTableIn, sizeof settings_.LaterTableIn, "later_out.txt");
        std::snprintf(settings_.LaterTableOut, sizeof settings_.LaterTableOut, "later_in.txt");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Every run uses port 0 and code 7, and the code shows up in the get defect call.
    std::vector<std::string> Texts(const RdPageChoice& choice, bool special = false) {
        std::vector<std::string> texts;
        for (const OperatorMessage& m :
             RunTableMode(0, choice, settings_, special, folder_, 7, drive_))
            texts.push_back(m.text);
        return texts;
    }

    std::string folder_;
    SettingsBlock settings_;
    FakeTableDrive drive_;
};

using Strings = std::vector<std::string>;

TEST(TableFilePath, DrivePathsAndAbsolutePathsUnchanged) {
    // A path with a drive letter or a leading slash is kept as is; any other path joins the
    // folder, with a slash added when the folder lacks one.
    EXPECT_EQ(TableFilePath("/st/", "c:\\tables\\a.txt"), "c:\\tables\\a.txt");
    EXPECT_EQ(TableFilePath("/st/", "/tmp/a.txt"), "/tmp/a.txt");
    EXPECT_EQ(TableFilePath("/st/", "a.txt"), "/st/a.txt");
    EXPECT_EQ(TableFilePath("/st", "sub/a.txt"), "/st/sub/a.txt");
}

TEST_F(TableModeTest, ModuleAndCodeBlocksComeFirst) {
    const RdPageChoice get{true, false, true, false, false, false};
    drive_.moduleOk = false;
    EXPECT_EQ(Texts(get),
              (Strings{"Check Flash Module Fail. Please choose a correct flash module"}));
    // A failed module check ends the run with no code-block call, no transfer and an outcome
    // listing no transfers.
    EXPECT_EQ(drive_.calls, (Strings{"module"}));
    EXPECT_EQ(drive_.outcome.result, TableModeResult::FlashModuleFail);
    EXPECT_TRUE(drive_.outcome.transfers.empty());

    drive_.calls.clear();
    drive_.blocksOk = false;
    // moduleOk is still false, yet special mode goes straight to the code blocks.
    EXPECT_EQ(Texts(get, true), (Strings{"Get Block Fail."}));  // special mode skips the module
    EXPECT_EQ(drive_.calls, (Strings{"blocks"}));
    EXPECT_EQ(drive_.outcome.result, TableModeResult::GetBlockFail);
    EXPECT_EQ(drive_.finished, 2);
}

TEST_F(TableModeTest, GetDefectTableDeletesTheFileWhenItFails) {
    const RdPageChoice get{true, false, true, false, false, false};
    EXPECT_EQ(Texts(get), (Strings{"Get Def. Table O.K."}));
    // The get path is the folder plus TableIn, followed by code 7 from Texts.
    EXPECT_EQ(drive_.calls.back(), "getdef " + folder_ + "def_out.txt 7");
    EXPECT_TRUE(std::filesystem::exists(folder_ + "def_out.txt"));

    drive_.transferOk = false;
    EXPECT_EQ(Texts(get), (Strings{"Get Def. Table Fail"}));
    // The fake drive wrote its partial file before failing, so the file's absence shows it was
    // removed.
    EXPECT_FALSE(std::filesystem::exists(folder_ + "def_out.txt"));
}

TEST_F(TableModeTest, PutDefectTableNeedsTheFileAndATableOnTheDrive) {
    const RdPageChoice put{true, false, false, true, false, false};
    // No file: the drive is untouched.
    EXPECT_EQ(Texts(put),
              (Strings{"Put Def. Table Fail\n" + folder_ + "def_in.txt, the file does not exist"}));
    // The missing file is found before any put call reaches the drive.
    EXPECT_EQ(drive_.calls, (Strings{"module", "blocks"}));

    std::ofstream(folder_ + "def_in.txt") << "table";
    drive_.calls.clear();
    EXPECT_EQ(Texts(put), (Strings{"Put Def. Table O.K."}));
    // After a put, the run waits 300 ms and then checks that a table is present.
    EXPECT_EQ(drive_.calls, (Strings{"module", "blocks", "putdef " + folder_ + "def_in.txt",
                                     "wait 300", "presence"}));

    drive_.presence = kNoDefectTable;
    // The put call itself succeeds here, so the failure comes from the presence check alone.
    EXPECT_EQ(Texts(put), (Strings{"Put Def. Table Fail"}));
}

TEST_F(TableModeTest, LaterTablesBothWays) {
    const RdPageChoice getLater{true, false, false, false, true, false};
    const RdPageChoice putLater{true, false, false, false, false, true};
    EXPECT_EQ(Texts(getLater), (Strings{"Get Later Table O.K."}));
    EXPECT_EQ(drive_.calls.back(), "getlater " + folder_ + "later_out.txt");
    EXPECT_EQ(Texts(putLater), (Strings{"Put Later Table O.K."}));
    EXPECT_EQ(drive_.calls.back(), "putlater " + folder_ + "later_in.txt");
    drive_.transferOk = false;
    EXPECT_EQ(Texts(getLater), (Strings{"Get Later Table Fail"}));
    EXPECT_EQ(Texts(putLater), (Strings{"Put Later Table Fail"}));

    // A refused text is named on a second line, with its file and line.
    drive_.fault = "line 4: block 0002 of bank 0 die 0 is a code block of the drive";
    EXPECT_EQ(Texts(putLater),
              (Strings{"Put Later Table Fail\n" + folder_ + "later_in.txt, " + drive_.fault}));
    // transferOk is still false and fault still set, so the put defect failure carries the fault
    // line too.
    std::ofstream(folder_ + "def_in.txt") << "table";
    drive_.fault = "line 2: bank digit expected";
    const RdPageChoice put{true, false, false, true, false, false};
    EXPECT_EQ(Texts(put),
              (Strings{"Put Def. Table Fail\n" + folder_ + "def_in.txt, " + drive_.fault}));
}

// The outcome says how the run ended without reading its messages: O.K. only
// when every chosen transfer was, else the first transfer that failed.
TEST_F(TableModeTest, TheOutcomeNamesTheFirstFailedTransfer) {
    struct Case {
        RdPageChoice choice;
        bool fileThere;  // the defect table to put exists
        TableModeResult result;
        std::optional<TableTransfer> failed;
        std::size_t transfers;
    };
    // A missing file on a put defect counts as a failed transfer in the list. A choice with no
    // transfer gives NothingTransferred rather than Ok.
    const Case cases[] = {
        {{true, false, true, false, false, false}, false, TableModeResult::Ok, std::nullopt, 1},
        {{true, false, true, true, false, false},
         false,
         TableModeResult::TransferFail,
         TableTransfer::PutDefect,
         2},
        {{true, false, false, true, true, true}, true, TableModeResult::Ok, std::nullopt, 3},
        {{true, false, false, false, false, false},
         false,
         TableModeResult::NothingTransferred,
         std::nullopt,
         0},
    };
    for (const Case& c : cases) {
        // Each case starts without the put file, so only fileThere makes it exist.
        std::filesystem::remove(folder_ + "def_in.txt");
        if (c.fileThere)
            std::ofstream(folder_ + "def_in.txt") << "table";
        drive_.finished = 0;
        Texts(c.choice);
        EXPECT_EQ(drive_.finished, 1);
        EXPECT_EQ(drive_.outcome.result, c.result) << c.transfers;
        EXPECT_EQ(drive_.outcome.failed, c.failed) << c.transfers;
        EXPECT_EQ(drive_.outcome.transfers.size(), c.transfers);
    }
    // Every transfer failing: the first one in run order is named.
    drive_.transferOk = false;
    // All four transfers still run after the first one fails, and each keeps its own result in run
    // order.
    Texts({true, false, true, true, true, true});
    EXPECT_EQ(drive_.outcome.result, TableModeResult::TransferFail);
    EXPECT_EQ(drive_.outcome.failed, TableTransfer::GetDefect);
    ASSERT_EQ(drive_.outcome.transfers.size(), 4u);
    EXPECT_EQ(drive_.outcome.transfers[3].transfer, TableTransfer::PutLater);
    EXPECT_FALSE(drive_.outcome.transfers[3].ok);
}

}  // namespace
}  // namespace kv
