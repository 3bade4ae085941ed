/*
 * Runs RunController end to end while TestHost stands in for the front end: scripted procedures
 * per port, recorded panel hooks and messages, a stop request callback and a betweenTicks hook
 * called while the test ticks the controller. The tests check results, serial numbers, yield
 * counters and the daily log, a refused connection count, watchdog expiry and the stop button
 * during a batch. A Gate holds chosen workers inside a procedure, so the front-end thread can act
 * while they hang.
 */
#include "run/run_controller.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "support/run_ticks.h"
#include "support/scripted_worker.h"
#include "support/temp_folder.h"

namespace kv {
namespace {

using test::Gate;
using test::PassingTables;
using test::RecordingHooks;
using test::ScriptedProcedures;

class TestHost : public RunHost {
  public:
    std::array<ScriptedProcedures, kMaxPorts> procedures;
    RecordingHooks panel;
    PassingTables tables;
    std::vector<OperatorMessage> messages;
    // By default the stop button is never pressed.
    std::function<bool()> stopRequest = [] { return false; };
    int rescans = 0;
    int preparedFor = -1;
    bool closed = false;

    std::function<void()> betweenTicks;
    void ShowWaitPanel(bool) override {}
    void ShowElapsedTime(const std::string&) override {}
    void ShowMessage(const OperatorMessage& m) override { messages.push_back(m); }
    bool TakeStopRequest() override { return stopRequest(); }
    void ResetAndRescan() override { ++rescans; }
    // Always gives a fixed serial, so a test can tell it replaced the numbered sequence.
    bool ReadDriveSerial(int, std::string& serial) override {
        serial = "DRIVE-SERIAL";
        return true;
    }
    void PrepareRun(int connected) override { preparedFor = connected; }
    WorkerProcedures& Procedures(int port) override { return procedures[port]; }
    TableDrive& TableTransfers(int) override { return tables; }
    WorkerHooks& Panel() override { return panel; }
    bool IsSataPath(int) override { return true; }
    bool ReadSmartSector(int, std::uint8_t (&)[512]) override { return false; }
    void CloseApplication() override { closed = true; }
    void CaptureScreen(const std::string&) override {}
};

class RunControllerTest : public ::testing::Test {
  protected:
    // Enables two items, starts serials at SN0001 with auto-increment, and makes ports 0 to 2
    // present and attached out of 4.
    void SetUp() override {
        settings.block.ItemEnabled[kBusInterfaceTest] = 1;
        settings.block.ItemEnabled[kRWTest] = 1;
        std::strcpy(settings.block.SerialNum, "SN0001");
        settings.block.SNAutoInc = 1;
        for (int i = 0; i < 3; ++i)
            ports[i].Present = ports[i].Attached = 1;
        context.settings = &settings;
        context.ap = &ap;
        context.ports = &ports;
        context.views = &views;
        context.portCount = 4;
        context.errors = &errors;
        context.checkList = BuildCheckList(settings.block.ItemEnabled, false);
        context.logFolder = folder.path() + "/";
        context.programFolder = folder.path() + "/";
        log.logDir = context.logFolder;
        log.date = platform::Current().Now();
        context.dailyLog = &log;
        // Matches the two enabled items; a test that enables another item raises it to 3.
        choices.checks.checkedLines = 2;
    }
    // The repetition as a front end's timer drives it.
    RunOutcome Run() {
        // A new controller per call, ticked until the run ends.
        RunController run(context, choices, host);
        test::TickToEnd(run, host.betweenTicks);
        return run.outcome();
    }
    std::string DailyLogText() {
        std::ifstream in(log.Path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::TempFolder folder;
    config::Settings settings;
    AP_GOLBAL ap;
    PortRecord ports[kMaxPorts];
    PortView views[kMaxPorts];
    PortErrorBuffer errors;
    DailyLog log;
    RunContext context;
    RunChoices choices;
    TestHost host;
};

TEST_F(RunControllerTest, RunsEveryPresentPortAndWritesTheResults) {
    settings.block.ItemEnabled[kDownload] = 1;  // numbers advance only when firmware is written
    context.checkList = BuildCheckList(settings.block.ItemEnabled, false);
    choices.checks.checkedLines = 3;
    // Only port 1 fails, in its RWTest procedure.
    host.procedures[1].fails["RWTest"] = true;
    const RunOutcome outcome = Run();
    EXPECT_EQ(outcome.result, 1);
    // One reset and rescan, and PrepareRun with the three connected ports.
    EXPECT_EQ(host.rescans, 1);
    EXPECT_EQ(host.preparedFor, 3);
    EXPECT_EQ(ports[0].Result, 1);
    EXPECT_EQ(ports[1].Result, -1);
    EXPECT_EQ(ports[2].Result, 1);
    EXPECT_EQ(ports[3].Result, 0);  // not present: no worker
    EXPECT_TRUE(host.procedures[3].calls.empty());
    // Each port got its own serial number from the sequence.
    EXPECT_STREQ(ports[0].SerialNumber, "SN0001");
    EXPECT_STREQ(ports[1].SerialNumber, "SN0002");
    EXPECT_STREQ(ports[2].SerialNumber, "SN0003");
    // The refresh counted the yield once per present port.
    EXPECT_EQ(settings.block.Yield.TotalTestCount, 3);
    EXPECT_EQ(settings.block.Yield.NumberOfPass, 2);
    EXPECT_EQ(views[0].colour, PanelColour::Green);
    EXPECT_EQ(views[1].colour, PanelColour::Red);
    const std::string text = DailyLogText();
    // The daily log rows carry each port's serial number.
    EXPECT_NE(text.find("SN0002"), std::string::npos);
    EXPECT_NE(text.find("SN0003"), std::string::npos);
}

TEST_F(RunControllerTest, WrongConnectionCountStopsBeforeAnyWorker) {
    // Four devices are expected but three are connected, so the run is refused before any worker
    // starts.
    settings.block.ConnectDevNum = 4;
    const RunOutcome outcome = Run();
    EXPECT_EQ(outcome.result, 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, kConnectionCountText);
    EXPECT_TRUE(host.procedures[0].calls.empty());
}

TEST_F(RunControllerTest, WatchdogExpiryEndsPortsWithoutCountingThem) {
    Gate gate;
    settings.block.TimeOut = 1;  // 1 ms
    // Port 3 joins as a fourth present port.
    ports[3].Present = 1;
    for (int port = 0; port < 3; ++port) {
        auto& p = host.procedures[port];
        // Ports 0 to 2 block inside BusInterfaceTest until the gate opens.
        p.onCall = [&p, &gate] {
            if (p.calls.back() == "BusInterfaceTest")
                gate.Wait();
        };
    }
    // Port 3 passes before its watchdog can matter; ports 0..2 hang until all
    // three have been cut off and their panels redrawn as failed, which the
    // front end's thread checks between ticks while their workers still hang.
    host.procedures[3].fails.clear();
    // Without the redraw the gate opens after about 500 ticks, and the panel
    // checks below fail instead of the test hanging.
    int ticks = 0;
    // Opens the gate once all three panels are red, or after 500 ticks as a fallback.
    host.betweenTicks = [&] {
        if ((views[0].colour == PanelColour::Red && views[1].colour == PanelColour::Red &&
             views[2].colour == PanelColour::Red) ||
            ++ticks > 500) {
            gate.Open();
        }
    };
    Run();
    // Opens again after the run in case betweenTicks never did, so the hanging workers can finish.
    gate.Open();
    for (int port = 0; port < 3; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(ports[port].FailCode, kFailTimeout);
        EXPECT_EQ(ports[port].ReportedFailCode, kFailTimeout);
        EXPECT_EQ(ports[port].Result, -1);
        EXPECT_EQ(ports[port].YieldPending, 0);
        EXPECT_FALSE(host.procedures[port].Called("RWTest"));
        // The last caption sent to the panel hook must equal the view's caption.
        EXPECT_EQ(host.panel.portCaptions[port].back(), views[port].caption);
        EXPECT_NE(views[port].caption.find("T00"), std::string::npos) << views[port].caption;
    }
    // Only a port that ended on its own is counted in the yield.
    EXPECT_EQ(settings.block.Yield.TotalTestCount, ports[3].Result == 1 ? 1 : 0);
}

TEST_F(RunControllerTest, StopButtonEndsRunningPortsAndTheBatch) {
    Gate gate;
    for (int port = 0; port < 3; ++port) {
        auto& p = host.procedures[port];
        p.onCall = [&p, &gate] {
            if (p.calls.back() == "RWTest")
                gate.Wait();
        };
    }
    // A batch of three rounds, so the stop must also end the batch.
    BatchState batch(true, 3);
    choices.batch = &batch;
    std::atomic<bool> pressed{false};
    // Reports a stop exactly once, and only after a worker has reached the gate.
    host.stopRequest = [&] {
        if (pressed || !gate.reached)
            return false;
        pressed = true;
        return true;
    };
    // Opens the gate once the stop was taken, so the workers blocked in RWTest can return.
    std::thread release([&] {
        while (!pressed)
            std::this_thread::yield();
        gate.Open();
    });
    Run();
    release.join();
    for (int port = 0; port < 3; ++port) {
        SCOPED_TRACE(port);
        // The stop is recorded against Preformat, not against RWTest where the workers were
        // blocked.
        EXPECT_EQ(ports[port].FailCode, kPreformat);
        EXPECT_EQ(ports[port].ItemStatus[kPreformat], kItemFailed);
        EXPECT_EQ(ports[port].Result, -1);
        EXPECT_NE(ports[port].ItemStatus[kRWTest], kItemPassed);
    }
    EXPECT_FALSE(batch.continueFlag());
    EXPECT_FALSE(batch.passFlag());
}

TEST_F(RunControllerTest, FirmwareUpdateModeTakesTheDrivesSerial) {
    // Update mode takes the serial from ReadDriveSerial instead of SN0001.
    settings.block.EnUpdateFirmwareMode = 1;
    Run();
    EXPECT_STREQ(ports[0].SerialNumber, "DRIVE-SERIAL");
}

}  // namespace
}  // namespace kv
