#include "run/run_journal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "run/yield_file.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using platform::FileCall;
using platform::FileFaultAction;

const char kOldRows[] = "000001\tA\tPass\t\r\n";
const char kRows[] = "000002\tB\tPass\t\r\n000003\tC\tFail\t\r\n";

class RunJournalRecovery : public ::testing::Test {
  protected:
    void SetUp() override { dir = folder.path() + "/"; }
    void TearDown() override { platform::DisarmFileFaults(); }

    // A run of two rows that was about to go after `kOldRows`, counted 1/1
    // before and 3/2 after.
    RunJournal Journal() const {
        RunJournal j;
        j.logPath = dir + "20131112_000.txt";
        j.offset = static_cast<long long>(std::string(kOldRows).size());
        j.chunk = kRows;
        j.before = {1, 1};
        j.after = {3, 2};
        return j;
    }
    void Leave(const RunJournal& j, const std::string& log, const YieldCounters& yield) {
        test::WriteWholeFile(j.logPath, log);
        ASSERT_TRUE(WriteYieldFile(dir, yield));
        std::string error;
        ASSERT_TRUE(WriteRunJournal(dir, j, error)) << error;
    }
    bool JournalThere() const { return fs::exists(RunJournalPath(dir)); }

    test::TempFolder folder{"kv_journal"};
    std::string dir;
};

TEST(RunJournalText, KeepsEveryByteAndRefusesAnyCutOfIt) {
    RunJournal j;
    j.logPath = "/odd\nfolder/with 9 digits 123\n/20131112_001.txt";
    j.offset = 83123;
    j.chunk = "\r\n  No.\t Port.\t\r\n000001\tX\nend\n\tPass\t\r\n";
    j.before = {-1, 0};
    j.after = {2147483647, 5};
    const std::string text = EncodeRunJournal(j);
    RunJournal back;
    ASSERT_TRUE(DecodeRunJournal(text, back));
    EXPECT_EQ(back.logPath, j.logPath);
    EXPECT_EQ(back.offset, j.offset);
    EXPECT_EQ(back.chunk, j.chunk);
    EXPECT_EQ(back.before.TotalTestCount, -1);
    EXPECT_EQ(back.after.TotalTestCount, 2147483647);
    EXPECT_EQ(back.after.NumberOfPass, 5);
    // A journal cut anywhere, or with anything after its end, is not one.
    for (std::size_t n = 0; n < text.size(); ++n)
        EXPECT_FALSE(DecodeRunJournal(text.substr(0, n), back)) << n;
    EXPECT_FALSE(DecodeRunJournal(text + "x", back));
    std::string counterTooBig = text;
    counterTooBig.replace(counterTooBig.find("2147483647"), 10, "2147483648");
    EXPECT_FALSE(DecodeRunJournal(counterTooBig, back));
}

// Wherever the kill came, the next start leaves the log with the run's rows
// exactly once, on lines of their own, and the yield file with the run's
// counters; the journal is gone.
TEST_F(RunJournalRecovery, CompletesTheRunWhereverItWasCut) {
    const std::string rows = kRows;
    struct Case {
        const char* name;
        std::string log;       // the log as the kill left it
        YieldCounters yield;   // the yield file as the kill left it
        std::string expected;  // the log after the start
        bool rowsAdded;
        bool yieldSaved;
    };
    const std::string old = kOldRows;
    const Case cases[] = {
        {"before any row", old, {1, 1}, old + rows, true, true},
        {"in the middle of a row", old + rows.substr(0, 20), {1, 1}, old + rows, true, true},
        {"after the rows", old + rows, {1, 1}, old + rows, false, true},
        {"after the yield", old + rows, {3, 2}, old + rows, false, false},
        // The log was changed since (a later row without its line end): the
        // rows follow on a line of their own.
        {"log changed", "other\tcut", {1, 1}, "other\tcut\r\n" + rows, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunJournal j = Journal();
        Leave(j, c.log, c.yield);
        const RunRecovery r = RecoverInterruptedRun(dir);
        EXPECT_TRUE(r.found);
        EXPECT_TRUE(r.completed) << r.error;
        EXPECT_EQ(r.rowsAdded, c.rowsAdded);
        EXPECT_EQ(r.yieldSaved, c.yieldSaved);
        EXPECT_EQ(r.yield.TotalTestCount, 3);
        EXPECT_EQ(test::ReadWholeFile(j.logPath), c.expected);
        const YieldCounters saved = ReadYieldFile(dir);
        EXPECT_EQ(saved.TotalTestCount, 3);
        EXPECT_EQ(saved.NumberOfPass, 2);
        EXPECT_FALSE(JournalThere());
    }
    // Without a journal nothing is found and nothing changes.
    const RunRecovery none = RecoverInterruptedRun(dir);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(test::ReadWholeFile(Journal().logPath), "other\tcut\r\n" + rows);
}

// A start that cannot complete the record keeps the journal, leaves no part
// of a row in the log and says which file failed; once the disk takes it, the
// next start completes it.
TEST_F(RunJournalRecovery, AFailureKeepsTheJournalForTheNextStart) {
    const std::string old = kOldRows;
    const RunJournal j = Journal();
    const struct {
        FileCall call;
        std::string file;  // the file the error names
    } faults[] = {
        {FileCall::kWrite, j.logPath},  // the disk fills up in the rows' write
        {FileCall::kFlush, j.logPath},
        {FileCall::kRename, dir + "ZOVID.log"},  // the yield file cannot be replaced
        {FileCall::kRemove, RunJournalPath(dir)},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(static_cast<int>(f.call));
        Leave(j, old, {1, 1});
        platform::ArmFileFault(f.call, 1, FileFaultAction::kFail, ENOSPC);
        const RunRecovery failed = RecoverInterruptedRun(dir);
        platform::DisarmFileFaults();
        EXPECT_TRUE(failed.found);
        EXPECT_FALSE(failed.completed);
        EXPECT_NE(failed.error.find(f.file), std::string::npos) << failed.error;
        EXPECT_TRUE(JournalThere());
        const std::string log = test::ReadWholeFile(j.logPath);
        EXPECT_TRUE(log == old || log == old + kRows) << log;

        const RunRecovery later = RecoverInterruptedRun(dir);
        EXPECT_TRUE(later.completed) << later.error;
        EXPECT_EQ(test::ReadWholeFile(j.logPath), old + kRows);
        EXPECT_EQ(ReadYieldFile(dir).TotalTestCount, 3);
    }
}

TEST_F(RunJournalRecovery, ADamagedJournalIsSetAsideWithAMessage) {
    test::WriteWholeFile(RunJournalPath(dir), "KV run journal 1\nlog 4\nab");
    const RunRecovery r = RecoverInterruptedRun(dir);
    EXPECT_TRUE(r.found);
    EXPECT_TRUE(r.damaged);
    EXPECT_FALSE(r.completed);
    EXPECT_NE(r.error.find(RunJournalPath(dir)), std::string::npos) << r.error;
    EXPECT_FALSE(JournalThere());
    EXPECT_EQ(test::ReadWholeFile(RunJournalPath(dir) + ".damaged"), "KV run journal 1\nlog 4\nab");
}

// A daily log a crash left in the middle of a row is ended with CR LF; a whole
// log, an empty one and a missing one stay as they are.
TEST_F(RunJournalRecovery, ACutRowIsEndedAtStart) {
    const std::string path = dir + "20131112_000.txt";
    const struct {
        const char* left;
        const char* after;
    } cases[] = {
        {"000001\tA\tPa", "000001\tA\tPa\r\n"},
        {"000001\tA\tPass\t\r", "000001\tA\tPass\t\r\n"},
        {"000001\tA\tPass\t\r\n", "000001\tA\tPass\t\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        test::WriteWholeFile(path, c.left);
        std::string error;
        EXPECT_TRUE(EndCutRow(path, error)) << error;
        EXPECT_EQ(test::ReadWholeFile(path), c.after);
    }
    std::string error;
    EXPECT_TRUE(EndCutRow(dir + "missing.txt", error));
    EXPECT_FALSE(fs::exists(dir + "missing.txt"));

    test::WriteWholeFile(path, "cut");
    platform::ArmFileFault(FileCall::kWrite, 1, FileFaultAction::kFail, ENOSPC);
    EXPECT_FALSE(EndCutRow(path, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(test::ReadWholeFile(path), "cut");  // half a line end is taken back
}

}  // namespace
}  // namespace kv
