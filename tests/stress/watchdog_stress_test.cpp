// A stuck drive's outcome is decided by its fault, never by the machine's
// load: a program that never ends is cut off by the watchdog (T00), a drive
// that stops answering fails its item (C00), in every one of 50 repeats, at
// "TimeScale" 0 and 0.001. scripts/stress.sh runs this with both cores kept
// busy by two spinning processes.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "run/test_item_catalogue.h"
#include "support/sample_production.h"

namespace kv {
namespace {

constexpr int kRepeats = 50;

struct StuckCase {
    const char* fault;
    const char* timeScale;
    const char* code;
};

class WatchdogStress : public ::testing::TestWithParam<StuckCase> {};

TEST_P(WatchdogStress, TheFaultDecidesTheCodeInEveryRepeat) {
    const StuckCase& c = GetParam();
    std::map<std::string, int> codes;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        SilentUi ui;
        RunView view;
        test::SampleProduction line;
        line.SetUp(1, {{1, c.fault}}, ui, view, c.timeScale);
        ASSERT_FALSE(HasFatalFailure());
        const StartState state = line.Press();
        ASSERT_EQ(state.repetitions, 1);
        const PortRecord& port = line.station->ports[0];
        ASSERT_EQ(port.Result, -1) << "repeat " << repeat;
        ++codes[LookupTestItem(port.ReportedFailCode).ErrorCode];
    }
    EXPECT_EQ(codes, (std::map<std::string, int>{{c.code, kRepeats}}));
}

INSTANTIATE_TEST_SUITE_P(StuckDrives, WatchdogStress,
                         ::testing::Values(StuckCase{"busy:program3", "0", "T00"},
                                           StuckCase{"busy:program3", "0.001", "T00"},
                                           StuckCase{"hang:program3", "0", "C00"},
                                           StuckCase{"hang:program3", "0.001", "C00"}),
                         [](const ::testing::TestParamInfo<StuckCase>& tested) {
                             return std::string(tested.param.fault[0] == 'b' ? "Busy" : "Hang") +
                                    (std::string(tested.param.timeScale) == "0" ? "Instant"
                                                                                : "Scaled");
                         });

}  // namespace
}  // namespace kv
