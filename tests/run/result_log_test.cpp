/*
 * Tests WriteRunLogs, which puts a run's usable ports as tab-separated CRLF rows into a daily log
 * and adds a header when it starts a file; depending on switches it also writes a single-run file,
 * empty marker files and a run journal. The fixture builds a RunLogInput with a two-item check
 * list and fixed start and end times, and Drive marks a port as tested. Most tests compare whole
 * files byte for byte. Platform file faults fail a chosen write or open to show that a full disk
 * never leaves part of a run. ChooseDailyLog, the path helpers and MakeRunLogInput are checked on
 * their own.
 */
#include "run/result_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/file_system.h"
#include "run/run_journal.h"
#include "support/temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

const platform::LocalTime kStart{2013, 11, 12, 8, 5, 9};
const platform::LocalTime kEnd{2013, 11, 12, 8, 15, 10};
// kStart and kEnd as they appear in every row, as yyyy/mm/dd hh:mm:ss each followed by a tab.
const char kTimes[] = "2013/11/12 08:05:09\t2013/11/12 08:15:10\t";
// The fixed leading header columns; the columns after SerialNumber depend on the switches and the
// check list.
const char kHeaderStart[] =
    "  No.\t Port.\t     StartTime \t     EndTime \t WorkOrder\t PartNumber\t WeekCode\t"
    " SerialNumber\t";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Zero-fills the field and copies at most size-1 characters, so the field always ends in a
// terminator.
void SetText(char* field, std::size_t size, const char* text) {
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

class ResultLog : public ::testing::Test {
  protected:
    // The expected headers show the two checked items as the columns Module and P_F.
    void SetUp() override {
        logDir = folder.path() + "/";
        in.ports = std::span<const PortRecord>(ports, kMaxPorts);
        in.checkList = {{"Flash Module Test", true}, {"Preformat", true}};
        in.start = kStart;
        in.end = kEnd;
        in.workOrder = "WO1";
        in.partNumber = "PN1";
        in.weekCode = "WK1";
        // Index 0 on kStart's day is the file 20131112_000.txt.
        log = DailyLog{logDir, kStart, 0};
    }

    // Marks the port present and attached, and sets item 1 passed and item 7 passed or, for result
    // -1, failed with fail code 7. The row's Pass/Fail cells and Result code follow from these.
    PortRecord& Drive(int index, const char* serial, int result) {
        PortRecord& p = ports[index];
        p.Present = 1;
        p.Attached = 1;
        SetText(p.SerialNumber, sizeof p.SerialNumber, serial);
        p.Result = result;
        p.ItemStatus[1] = kItemPassed;
        p.ItemStatus[7] = result == -1 ? kItemFailed : kItemPassed;
        if (result == -1) {
            p.FailCode = 7;
            p.ReportedFailCode = 7;
        }
        return p;
    }

    std::string DailyName(int index) const { return DailyLogPath(logDir, kStart, index); }

    test::TempFolder folder{"kv_result_log"};
    std::string logDir;
    PortRecord ports[kMaxPorts];
    RunLogInput in;
    DailyLog log;
};

TEST_F(ResultLog, HeaderAndRowsByteForByte) {
    PortRecord& a = Drive(0, "SN0001", 1);
    SetText(a.Wwn, sizeof a.Wwn, "5000000000000001");
    Drive(2, "SN0003", -1);
    ports[1].Attached = 1;  // attached but not usable: never logged
    // Row numbers continue from the first yield value: 10 gives 000011 and 000012. The second
    // column is the 1-based port, so index 2 shows as 000003.
    in.yieldBefore = {10, 9};

    const RunLogResult result = WriteRunLogs(in, log);
    EXPECT_TRUE(result.written);
    EXPECT_FALSE(result.message);
    EXPECT_EQ(log.Path(), logDir + "20131112_000.txt");
    EXPECT_EQ(ReadFile(log.Path()),
              std::string(kHeaderStart) + " WWN\tModule\tP_F\tResult\t\r\n" + "000011\t000001\t" +
                  kTimes + "WO1\tPN1\tWK1\tSN0001\t5000000000000001\tPass\tPass\tPass\t\r\n" +
                  "000012\t000003\t" + kTimes + "WO1\tPN1\tWK1\tSN0003\t\tPass\tFail\tC00\t\r\n");
}

TEST_F(ResultLog, PpidColumnBatchRoundAndACutOffItem) {
    PortRecord& p = Drive(4, "SN0005", -1);
    SetText(p.Ppid, sizeof p.Ppid, "PPID-5");
    // An item left running shows an empty cell, and the row's Result is T00 rather than a C code.
    // The unchecked Download item still gets a Down column, filled with "----". The batch round is
    // added as a last cell.
    p.ItemStatus[7] = kItemRunning;  // the watchdog cut Preformat off
    p.FailCode = p.ReportedFailCode = 41;
    in.EnPPID = true;
    in.EnBatchMode = true;
    in.batchRound = 2;
    in.checkList.push_back({"Download", false});  // listed unchecked: still a column

    ASSERT_TRUE(WriteRunLogs(in, log).written);
    EXPECT_EQ(ReadFile(log.Path()),
              std::string(kHeaderStart) + " PPID\t WWN\tModule\tP_F\tDown\tResult\t\r\n" +
                  "000001\t000005\t" + kTimes +
                  "WO1\tPN1\tWK1\tSN0005\tPPID-5\t\tPass\t\t----\tT00\tBatch Mode Round 2\r\n");
}

TEST_F(ResultLog, NumbersContinueAcrossRuns) {
    Drive(0, "A", 1);
    Drive(1, "B", 1);
    Drive(3, "C", -1);
    ASSERT_TRUE(WriteRunLogs(in, log).written);
    // Numbers come from yieldBefore, not from the file: the first run wrote 1 to 3, and {3, 2}
    // makes the second run go on with 4 to 6.
    in.yieldBefore = {3, 2};  // the refresh counted the first run
    ASSERT_TRUE(WriteRunLogs(in, log).written);

    std::istringstream lines(ReadFile(log.Path()));
    std::string line;
    std::getline(lines, line);  // header
    std::string numbers;
    while (std::getline(lines, line))
        numbers += line.substr(0, 6) + " ";
    EXPECT_EQ(numbers, "000001 000002 000003 000004 000005 000006 ");
}

TEST_F(ResultLog, SmartColumnsOnlyWhenTheReadAnswered) {
    Drive(0, "SATA-OK", 1);
    Drive(1, "USB", 1);
    Drive(2, "SATA-FAILS", 1);
    in.checkList.clear();
    in.EnDownload = true;
    in.EnDumpFreeBlockInfo = true;
    in.sataPath[0] = true;
    in.sataPath[2] = true;
    int calls = 0;
    // Counts calls and answers only for port 0. Attributes sit at offset 2 + 12·n; the two 0xEB
    // entries give the cells 000258 (bytes 7 and 8 of the first entry, 0x01·256 + 0x02) and
    // 000007. The 0xEA entry adds nothing.
    in.readSmart = [&calls](int port, std::uint8_t(&sector)[512]) {
        ++calls;
        if (port != 0)
            return false;
        std::uint8_t* e3 = sector + 2 + 12 * 3;
        e3[0] = 0xEB;
        e3[7] = 0x01;
        e3[8] = 0x02;
        std::uint8_t* e29 = sector + 2 + 12 * 29;
        e29[0] = 0xEB;
        e29[8] = 7;
        sector[2 + 12 * 5] = 0xEA;  // another attribute
        return true;
    };
    ASSERT_TRUE(WriteRunLogs(in, log).written);
    // Only ports 0 and 2 have sataPath set. A false answer from port 2 leaves its row without
    // those cells, like the USB row.
    EXPECT_EQ(calls, 2);  // the USB port is never asked

    const std::string text = ReadFile(log.Path());
    EXPECT_NE(text.find("SATA-OK\t\tPass\t\t000258\t000007\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("USB\t\tPass\t\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SATA-FAILS\t\tPass\t\r\n"), std::string::npos) << text;

    // Without "EnDumpFreeBlockInfo" nothing is read.
    in.EnDumpFreeBlockInfo = false;
    ASSERT_TRUE(WriteRunLogs(in, log).written);
    EXPECT_EQ(calls, 2);
}

struct RollCase {
    const char* name;
    std::size_t currentSize;
    const char* nextContent;  // nullptr: no file of the next index
    int index;                // index after the run
    bool headerInNext;
};

// The limit is 83000 bytes. A log of 82999 bytes takes the rows; one at 83000 sends them to index
// 1. A new next file gets a header; an existing one is appended to without one.
const RollCase kRollCases[] = {
    {"below the limit stays", 82999, nullptr, 0, false},
    {"at the limit starts the next file", 83000, nullptr, 1, true},
    {"an existing next file is appended to", 83000, "KEEP\r\n", 1, false},
};

class ResultLogRollOver : public ResultLog, public ::testing::WithParamInterface<RollCase> {};

TEST_P(ResultLogRollOver, ByteLimit) {
    const RollCase& c = GetParam();
    // Whole lines of the given size (a log that ends in the middle of a line
    // gets its line ended first).
    const std::string current = std::string(c.currentSize - 2, 'x') + "\r\n";
    WriteFile(DailyName(0), current);
    if (c.nextContent != nullptr)
        WriteFile(DailyName(1), c.nextContent);
    Drive(0, "SN1", 1);

    ASSERT_TRUE(WriteRunLogs(in, log).written);
    EXPECT_EQ(log.index, c.index);
    const std::string row =
        "000001\t000001\t" + std::string(kTimes) + "WO1\tPN1\tWK1\tSN1\t\tPass\tPass\tPass\t\r\n";
    if (c.index == 0) {
        EXPECT_EQ(ReadFile(DailyName(0)), current + row);
        EXPECT_FALSE(fs::exists(DailyName(1)));
        return;
    }
    EXPECT_EQ(ReadFile(DailyName(0)), current);
    const std::string header = std::string(kHeaderStart) + " WWN\tModule\tP_F\tResult\t\r\n";
    const std::string before = c.nextContent != nullptr ? c.nextContent : "";
    EXPECT_EQ(ReadFile(DailyName(1)), before + (c.headerInNext ? header : "") + row);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResultLogRollOver, ::testing::ValuesIn(kRollCases),
                         [](const auto& paramInfo) {
                             // Spaces are turned into underscores because gtest parameter names
                             // may hold only letters, digits and underscores.
                             std::string name = paramInfo.param.name;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

struct IndexCase {
    const char* name;
    std::vector<std::pair<int, std::size_t>> files;  // index, size
    int chosen;
};

TEST(ResultLogIndex, ChoiceAtProgramStart) {
    // The chosen index is the last file in the unbroken run from 0, or the one after it when that
    // file has reached 83000 bytes. A gap at 1 stops the search at 0, and a file of another day
    // does not count.
    const IndexCase cases[] = {
        {"no file", {}, 0},
        {"one small file", {{0, 10}}, 0},
        {"the last existing", {{0, 10}, {1, 10}, {2, 500}}, 2},
        {"a full last file", {{0, 83000}}, 1},
        {"stops at a gap", {{0, 10}, {2, 10}}, 0},
        {"a file of another day", {{-1, 10}}, 0},
    };
    for (const IndexCase& c : cases) {
        test::TempFolder folder("kv_log_index");
        const std::string dir = folder.path() + "/";
        for (const auto& [index, size] : c.files) {
            // Index -1 stands for a file dated the day before kStart.
            const std::string path = index >= 0
                                         ? DailyLogPath(dir, kStart, index)
                                         : DailyLogPath(dir, platform::LocalTime{2013, 11, 11}, 0);
            WriteFile(path, std::string(size, 'x'));
        }
        const DailyLog log = ChooseDailyLog(dir, kStart);
        EXPECT_EQ(log.index, c.chosen) << c.name;
        EXPECT_EQ(log.Path(), DailyLogPath(dir, kStart, c.chosen)) << c.name;
    }
}

TEST_F(ResultLog, AFolderThatCannotBeWrittenGivesTheMessage) {
    Drive(0, "SN1", 1);
    const OperatorMessage expected{"Fail to open/create log file!", "Error", OperatorIcon::Error};

    // A log folder that does not exist cannot be opened, so the operator gets the error message
    // and no rows are written.
    DailyLog missing{logDir + "no/such/folder/", kStart, 0};
    const RunLogResult gone = WriteRunLogs(in, missing);
    EXPECT_FALSE(gone.written);
    ASSERT_TRUE(gone.message);
    EXPECT_EQ(*gone.message, expected);

    // The roll-over target cannot be created either: same message, no rows.
    const std::string full(83000, 'x');
    WriteFile(DailyName(0), full);
    // A folder at index 1's path makes the roll-over open fail, and the full file at index 0 keeps
    // its bytes.
    fs::create_directory(DailyName(1));
    const RunLogResult rolled = WriteRunLogs(in, log);
    EXPECT_FALSE(rolled.written);
    ASSERT_TRUE(rolled.message);
    EXPECT_EQ(*rolled.message, expected);
    EXPECT_EQ(ReadFile(DailyName(0)), full);
}

TEST_F(ResultLog, SingleRunFileHoldsTheLastRunOnly) {
    in.SingleExecuteResult = true;
    Drive(0, "FIRST", 1);
    ASSERT_TRUE(WriteRunLogs(in, log).written);
    // Clearing port 0 leaves only SECOND for the second run. The single-run file is rewritten with
    // a header and that run alone, numbered 000002 from yieldBefore {1, 1}.
    ports[0] = PortRecord{};
    Drive(1, "SECOND", -1);
    in.yieldBefore = {1, 1};
    ASSERT_TRUE(WriteRunLogs(in, log).written);

    const std::string single = ReadFile(logDir + "SingleExecuteResult.log");
    EXPECT_EQ(single, std::string(kHeaderStart) + " WWN\tModule\tP_F\tResult\t\r\n" +
                          "000002\t000002\t" + kTimes +
                          "WO1\tPN1\tWK1\tSECOND\t\tPass\tFail\tC00\t\r\n");
    EXPECT_NE(ReadFile(log.Path()).find("FIRST"), std::string::npos);
}

TEST_F(ResultLog, MarkerFilesNamedBySafeSerialNumbers) {
    in.EnHalvoroLogResult = true;
    Drive(0, "AB/CD", 1);
    Drive(1, "..\\X", -1);
    ASSERT_TRUE(WriteRunLogs(in, log).written);
    // Markers are named MP_<serial>_<end time as yyyymmdd_hhmmss>_PASS or _FAIL.log and are empty.
    // '/' and '\' in a serial become '_', so every marker stays in the log folder.
    EXPECT_TRUE(fs::exists(logDir + "MP_AB_CD_20131112_081510_PASS.log"));
    EXPECT_TRUE(fs::exists(logDir + "MP_.._X_20131112_081510_FAIL.log"));
    EXPECT_EQ(fs::file_size(logDir + "MP_AB_CD_20131112_081510_PASS.log"), 0u);
    std::size_t files = 0;
    // Counting every entry below the folder shows nothing was created in a subfolder.
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(folder.path()))
        ++files;
    // The daily log, two markers and the run journal (the controller removes
    // it once the yield file holds the run), nothing in other folders.
    EXPECT_EQ(files, 4u);
    EXPECT_TRUE(fs::exists(RunJournalPath(logDir)));
}

// Whichever write the disk fills up in, the daily log holds the run's rows
// whole or not at all, the single-run file the whole run or nothing, and the
// failure names its file. When the rows could not go in, the journal keeps
// them for the next start.
TEST_F(ResultLog, AFullDiskNeverLeavesAPartOfARun) {
    in.SingleExecuteResult = true;
    Drive(0, "SN1", 1);
    Drive(3, "SN4", -1);
    const std::string earlier = "earlier\trun\r\n";
    // Restores the earlier log and removes the journal and single-run file, so each pass starts
    // from the same files.
    const auto reset = [&] {
        WriteFile(DailyName(0), earlier);
        fs::remove(RunJournalPath(logDir));
        fs::remove(logDir + "SingleExecuteResult.log");
    };
    reset();
    platform::CountFileCalls();
    ASSERT_TRUE(WriteRunLogs(in, log).written);
    // A clean run makes three writes. Each one is then failed in turn with ENOSPC, so every step
    // of the run meets a full disk once.
    const int writes = platform::FileCallCount(platform::FileCall::kWrite);
    platform::DisarmFileFaults();
    const std::string whole = ReadFile(DailyName(0));
    // The bytes this run appended, which the journal must hold whenever the daily log did not take
    // them.
    const std::string rows = whole.substr(earlier.size());
    ASSERT_NE(rows.find("SN4"), std::string::npos);
    ASSERT_EQ(writes, 3);  // the journal, the daily log, the single-run file

    for (int n = 1; n <= writes; ++n) {
        SCOPED_TRACE(n);
        reset();
        platform::ArmFileFault(platform::FileCall::kWrite, n, platform::FileFaultAction::kFail,
                               ENOSPC);
        const RunLogResult r = WriteRunLogs(in, log);
        platform::DisarmFileFaults();
        ASSERT_EQ(r.failedFiles.size(), 1u);
        const std::string daily = ReadFile(DailyName(0));
        EXPECT_TRUE(daily == earlier || daily == whole) << daily;
        EXPECT_EQ(r.written, daily == whole);
        const std::string single = ReadFile(logDir + "SingleExecuteResult.log");
        EXPECT_TRUE(single.empty() || single.find("SN4\t") != std::string::npos) << single;
        // Which file failed is read from the flags: rows not written means the daily log failed, a
        // missing journal means the journal failed, and otherwise the single-run file failed and
        // was left empty.
        if (!r.written) {
            EXPECT_NE(r.failedFiles[0].find(DailyName(0)), std::string::npos) << r.failedFiles[0];
            EXPECT_NE(ReadFile(RunJournalPath(logDir)).find(rows), std::string::npos);
        } else if (!r.journalWritten) {
            EXPECT_NE(r.failedFiles[0].find(RunJournalPath(logDir)), std::string::npos);
        } else {
            EXPECT_TRUE(single.empty());
            EXPECT_NE(r.failedFiles[0].find("SingleExecuteResult.log"), std::string::npos);
        }
    }
}

// A marker file that cannot be created is named (the rows are on record all
// the same); a daily log a crash left in the middle of a row is ended before
// the run's rows.
TEST_F(ResultLog, MarkerFailuresAreNamedAndACutRowIsEnded) {
    in.EnHalvoroLogResult = true;
    Drive(0, "SN1", 1);
    Drive(1, "SN2", 1);
    const std::string taken = logDir + "MP_SN2_20131112_081510_PASS.log";
    // A folder at the marker's path makes its creation fail; the failure is reported as the path
    // followed by ": ".
    fs::create_directory(taken);
    WriteFile(DailyName(0), "000007\t000001\tcut in the mid");
    const RunLogResult r = WriteRunLogs(in, log);
    EXPECT_TRUE(r.written);
    ASSERT_EQ(r.failedFiles.size(), 1u);
    EXPECT_EQ(r.failedFiles[0].rfind(taken + ": ", 0), 0u) << r.failedFiles[0];
    EXPECT_TRUE(fs::exists(logDir + "MP_SN1_20131112_081510_PASS.log"));
    const std::string daily = ReadFile(DailyName(0));
    // The log ended without CRLF, so one is written before the run's first row.
    EXPECT_EQ(daily.rfind("000007\t000001\tcut in the mid\r\n000001\t000001\t", 0), 0u) << daily;
}

TEST(ResultLogNames, ScreenImageAndDailyLog) {
    // The image name is Image_ followed by the end time as MMDDhhmmss. Daily log indexes are
    // padded to three digits, and wider ones are written in full.
    EXPECT_EQ(ScreenImagePath("log/", kEnd), "log/Image_1112081510.jpg");
    EXPECT_EQ(DailyLogPath("log/", kStart, 12), "log/20131112_012.txt");
    EXPECT_EQ(DailyLogPath("log/", kStart, 1234), "log/20131112_1234.txt");
}

TEST(ResultLogInput, TakesSwitchesAndTextsFromTheSettings) {
    auto settings = std::make_unique<SettingsBlock>();
    ProcessSettings process;
    auto ap = std::make_unique<AP_GOLBAL>();
    settings->Yield = {7, 5};
    settings->EnPPID = 1;
    settings->ItemEnabled[8] = 1;
    settings->EnDumpFreeBlockInfo = 1;
    process.EnBatchMode = 1;
    ap->SingleExecuteResult = true;
    // Filling WorkOrder with no terminator shows that the input takes at most the field's size.
    std::memset(ap->WorkOrder, 'W', sizeof ap->WorkOrder);  // no terminator: bounded read
    SetText(ap->WeekCode, sizeof ap->WeekCode, "1346");
    const RunLogInput in = MakeRunLogInput(*settings, process, *ap);
    EXPECT_EQ(in.yieldBefore.TotalTestCount, 7);
    // ItemEnabled[8] in the settings turns on EnDownload; the other switches come from their
    // fields of the same name.
    EXPECT_TRUE(in.EnPPID && in.EnDownload && in.EnDumpFreeBlockInfo && in.EnBatchMode);
    EXPECT_FALSE(in.EnHalvoroLogResult);
    EXPECT_TRUE(in.SingleExecuteResult);
    EXPECT_EQ(in.workOrder, std::string(sizeof ap->WorkOrder, 'W'));
    EXPECT_EQ(in.weekCode, "1346");
}

}  // namespace
}  // namespace kv
