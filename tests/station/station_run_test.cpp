#include "station/station_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "run/test_item_catalogue.h"
#include "support/sample_production.h"

namespace kv {
namespace {

// What the front end was shown, in the order it was shown, with the thread
// that showed it.
struct Shown {
    int port;
    std::string kind;  // "caption", "gauge", "progress"
    std::string text;
    std::thread::id thread;
};

class Journal {
  public:
    void Add(int port, const std::string& kind, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({port, kind, text, std::this_thread::get_id()});
    }
    std::vector<Shown> entries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

  private:
    std::mutex mutex_;
    std::vector<Shown> entries_;
};

class JournalView final : public RunView {
  public:
    explicit JournalView(Journal& journal) : journal_(journal) {}
    void PortCaption(int port, const std::string& caption) override {
        journal_.Add(port, "caption", caption);
    }
    void PortGauge(int port, int value) override {
        journal_.Add(port, "gauge", std::to_string(value));
    }

  private:
    Journal& journal_;
};

class JournalUi final : public SilentUi {
  public:
    explicit JournalUi(Journal& journal) : journal_(journal) {}
    void ShowPortProgress(int port, const std::string& line) override {
        journal_.Add(port, "progress", line);
    }

  private:
    Journal& journal_;
};

class StationRunTest : public ::testing::Test {
  protected:
    Journal journal;
    JournalUi ui{journal};
    JournalView view{journal};
    test::SampleProduction line;
};

// The front end ticks the run from its own thread: every caption, gauge and
// formatter line reaches it there, and each port's formatter report comes in
// order between its "Disk Format" caption and its next item.
TEST_F(StationRunTest, TicksDeliverEachPortsEventsInOrderOnTheFrontEndsThread) {
    line.SetUp(2, {}, ui, view);
    ASSERT_FALSE(HasFatalFailure());
    line.run->Begin(RunControls{});
    EXPECT_TRUE(line.run->Running());
    int ticks = 0;
    while (line.run->Tick()) {
        ++ticks;
        line.run->WaitForActivity(20);
    }
    EXPECT_GT(ticks, 1) << "the run went on over several ticks";
    EXPECT_FALSE(line.run->Running());
    EXPECT_EQ(line.run->state().repetitions, 1);
    EXPECT_EQ(line.run->state().lastResult, 1);
    const std::vector<Shown> shown = journal.entries();
    for (int port = 0; port < 2; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(line.station->ports[port].Result, 1);
        std::vector<std::string> sequence;
        for (const Shown& s : shown) {
            EXPECT_EQ(s.thread, std::this_thread::get_id()) << s.kind << " " << s.text;
            if (s.port == port && s.kind != "gauge")
                sequence.push_back(s.kind + ":" + s.text);
        }
        ASSERT_FALSE(sequence.empty());
        EXPECT_EQ(sequence.front(), "caption:Start");
        const auto format =
            std::find(sequence.begin(), sequence.end(),
                      std::string("caption:") + LookupTestItem(kDiskFormat).ItemName);
        ASSERT_NE(format, sequence.end());
        auto next = format + 1;
        int progress = 0;
        for (; next != sequence.end() && next->rfind("progress:", 0) == 0; ++next)
            ++progress;
        EXPECT_GT(progress, 0) << "the formatter's report follows its caption";
        ASSERT_NE(next, sequence.end());
        EXPECT_EQ(*next, std::string("caption:") + LookupTestItem(kCheckTemperature).ItemName);
        for (; next != sequence.end(); ++next)
            EXPECT_NE(next->rfind("progress:", 0), 0u) << *next;
    }
}

// The stop button of a window: Stop() between two ticks ends the ports that
// still run as a failed Preformat, the run ends, and nothing is counted.
TEST_F(StationRunTest, StopBetweenTicksEndsTheRunningPorts) {
    line.SetUp(1, {{1, "busy:program3"}}, ui, view, "0.001");
    ASSERT_FALSE(HasFatalFailure());
    line.run->Begin(RunControls{});
    const std::string preformat = LookupTestItem(kPreformat).ItemName;
    bool stopped = false;
    while (line.run->Tick()) {
        if (!stopped) {
            for (const Shown& s : journal.entries()) {
                if (s.kind == "caption" && s.text == preformat) {
                    line.run->Stop();
                    stopped = true;
                }
            }
        }
        line.run->WaitForActivity(20);
    }
    ASSERT_TRUE(stopped);
    const PortRecord& port = line.station->ports[0];
    EXPECT_EQ(port.Result, -1);
    EXPECT_EQ(port.ReportedFailCode, kPreformat) << "stopped, not timed out";
    EXPECT_EQ(line.station->settings.block.Yield.TotalTestCount, 0);
}

// The daily log chosen at the station's start takes the rows of every run,
// whichever run object made them, and a port's failure details stay with the
// station after its run object is gone.
TEST_F(StationRunTest, TheDailyLogAndTheFailureDetailsBelongToTheStation) {
    line.SetUp(2, {{2, "bad-over-ratio"}}, ui, view);
    ASSERT_FALSE(HasFatalFailure());
    const DailyLog chosen = line.station->dailyLog;
    EXPECT_EQ(chosen.index, 0);
    line.Press();
    line.run.reset();
    ASSERT_EQ(line.station->ports[1].Result, -1);
    const int code = line.station->ports[1].FailCode;
    ASSERT_GT(code, 0);
    const std::uint8_t* detail = line.station->portErrors.Slot(1, code);
    EXPECT_TRUE(std::any_of(detail, detail + kPortErrorSlotSize, [](std::uint8_t b) { return b; }))
        << "the failing port's buffer outlives its run";

    // Another file of the day appears; a new run object still writes to the
    // station's daily log, whose index only the size limit moves on.
    std::filesystem::copy_file(chosen.Path(), DailyLogPath(chosen.logDir, chosen.date, 1));
    const auto before = std::filesystem::file_size(chosen.Path());
    line.run = std::make_unique<StationRun>(*line.station, *line.session, view);
    line.Press();
    EXPECT_EQ(line.station->dailyLog.index, 0);
    EXPECT_GT(std::filesystem::file_size(chosen.Path()), before);
}

}  // namespace
}  // namespace kv
