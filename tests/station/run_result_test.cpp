/*
 * Checks two readings of a finished run: the verdict JudgeRun derives from the start state and the
 * judged ports, and the per-port rows PortResultRows builds for the command line and the panels.
 * The Line fixture fills port records. Its Refresh fills the panel views that the row captions are
 * read from, so Refresh has to run before rows are built.
 */
#include "station/run_result.h"

#include <gtest/gtest.h>

#include <cstring>

#include "run/test_item_catalogue.h"

namespace kv {
namespace {

struct Line {
    PortRecord ports[kMaxPorts];
    PortView views[kMaxPorts];
    YieldCounters yield;

    PortRecord& Port(int port, int result, const char* serial) {
        PortRecord& p = ports[port];
        p.Present = p.Attached = 1;
        p.Result = result;
        // Copies at most one byte less than the field holds, so the field's last byte is left as
        // the record already had it.
        std::strncpy(p.SerialNumber, serial, sizeof p.SerialNumber - 1);
        return p;
    }
    // The panels as the run's refresh leaves them.
    void Refresh() { UpdateDrawPanel(ports, kMaxPorts, views, yield); }
};

TEST(RunVerdict, JudgesThePresentPortsOfARunThatTookPlace) {
    Line line;
    line.Port(0, 1, "A");
    line.Port(2, 1, "B");
    line.ports[1].Result = -1;  // attached but not present: not judged
    StartState ran;
    ran.repetitions = 1;
    ran.lastResult = 1;
    // Ports 0 and 2 pass and port 1 is not judged, so the first three ports give AllPassed.
    // Failing port 2 then gives SomeFailed. A count of 2 leaves port 2 out again and gives
    // AllPassed.
    EXPECT_EQ(JudgeRun(ran, line.ports, 3), RunVerdict::AllPassed);
    line.ports[2].Result = -1;
    EXPECT_EQ(JudgeRun(ran, line.ports, 3), RunVerdict::SomeFailed);
    EXPECT_EQ(JudgeRun(ran, line.ports, 2), RunVerdict::AllPassed) << "port 3 is not shown";
    // A drive still unfinished (Result 0) has not passed.
    line.ports[2].Result = 0;
    EXPECT_EQ(JudgeRun(ran, line.ports, 3), RunVerdict::SomeFailed);

    StartState refused = ran;
    refused.lastResult = 0;  // the last repetition was refused (connection count)
    // A refused last repetition outranks the port results: with lastResult 0 the verdict is
    // NotStarted even though port 0 passed. A default state with no repetition is also NotStarted.
    EXPECT_EQ(JudgeRun(refused, line.ports, 3), RunVerdict::NotStarted);
    EXPECT_EQ(JudgeRun(StartState{}, line.ports, 3), RunVerdict::NotStarted);
}

// Each row carries what the command line prints and the caption the port's
// panel shows after the run, in each of its forms.
TEST(PortResultRows, ShowEachPresentPortWithItsCodeAndItsPanelCaption) {
    Line line;
    line.Port(0, 1, "SN-PASS");
    std::strcpy(line.ports[0].Wwn, "WWN0");
    PortRecord& hot = line.Port(1, -1, "SN-HOT");
    hot.ReportedFailCode = kCheckTemperature;
    hot.ItemStatus[kCheckTemperature] = kItemFailed;
    hot.Temperature = 71;
    PortRecord& numbered = line.Port(3, -1, "SN-NUM");
    numbered.ReportedFailCode = kPreformat;
    numbered.FailDetailKind = 1;
    numbered.FailDetailNumber = 5;
    PortRecord& unknown = line.Port(4, -1, "SN-UNK");
    unknown.ReportedFailCode = kPreformat;
    unknown.FailDetailKind = 2;
    PortRecord& timedOut = line.Port(5, -1, "SN-T00");
    timedOut.ReportedFailCode = kFailTimeout;
    line.Refresh();

    // Port 2 is never filled, so only the five filled ports get rows, in port order. A count of 0
    // gives no rows at all.
    const std::vector<PortResultRow> rows = PortResultRows(line.ports, line.views, kMaxPorts);
    struct Expected {
        int port;
        const char* serial;
        bool passed;
        const char* code;
        const char* caption;
    };
    // A pass shows the code "-". A failed temperature item adds its reading to the caption. Detail
    // kind 1 adds the number in two digits (5 gives 05), and kind 2 adds "(- -)". A timeout puts
    // its code before "Fail".
    const Expected expected[] = {
        {0, "SN-PASS", true, "-", "Pass"},
        {1, "SN-HOT", false, "Q09", "Fail (Q09), Temperature:71"},
        {3, "SN-NUM", false, "C00", "Fail (C00)(05)"},
        {4, "SN-UNK", false, "C00", "Fail (C00)(- -)"},
        {5, "SN-T00", false, "T00", "(T00)  Fail"},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].serial);
        EXPECT_EQ(rows[i].port, expected[i].port);
        EXPECT_EQ(rows[i].serialNumber, expected[i].serial);
        EXPECT_EQ(rows[i].passed, expected[i].passed);
        EXPECT_EQ(rows[i].errorCode, expected[i].code);
        EXPECT_EQ(rows[i].caption, expected[i].caption);
    }
    EXPECT_EQ(rows[0].wwn, "WWN0");
    EXPECT_TRUE(PortResultRows(line.ports, line.views, 0).empty());
}

}  // namespace
}  // namespace kv
