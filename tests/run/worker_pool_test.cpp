/*
 * Runs WorkerPool over scripted per-port procedures, checking that each port ends with its own
 * result and that the watchdog cuts off a hung port. PoolRun holds four port records and procedure
 * scripts that share one error buffer and one set of panel hooks. Param points a WorkerParam at
 * them with the bus interface and RW items enabled. Tests start workers, poll until they finish,
 * and call Drain before reading the records.
 */
#include "run/worker_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/scripted_worker.h"

namespace kv {
namespace {

using test::Gate;
using test::RecordingHooks;
using test::ScriptedProcedures;

struct PoolRun {
    std::array<PortRecord, 4> records;
    std::array<ScriptedProcedures, 4> procedures;
    PortErrorBuffer errors;
    RecordingHooks panel;

    WorkerParam Param(int port) {
        WorkerParam p;
        p.port = port;
        p.record = &records[port];
        p.errors = &errors;
        p.procedures = &procedures[port];
        p.settings.ItemEnabled[kBusInterfaceTest] = 1;
        p.settings.ItemEnabled[kRWTest] = 1;
        p.checks.checkedLines = 2;
        return p;
    }
};

TEST(WorkerPoolTest, RunsEveryPortToItsOwnOutcome) {
    PoolRun run;
    run.procedures[2].fails["RWTest"] = true;
    // The panel hooks collect captions, which are checked only after DeliverEvents.
    WorkerPool pool(run.panel);
    for (int port = 0; port < 4; ++port)
        pool.Start(run.Param(port));
    while (!pool.AllReturned())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pool.Drain();
    pool.DeliverEvents();
    for (int port = 0; port < 4; ++port) {
        SCOPED_TRACE(port);
        // Only port 2's scripted RWTest failure turns its result and item status to -1 and sets
        // FailCode to that item.
        EXPECT_EQ(run.records[port].Result, port == 2 ? -1 : 1);
        EXPECT_EQ(run.records[port].ItemStatus[kRWTest], port == 2 ? -1 : 1);
        EXPECT_EQ(run.panel.portCaptions[port],
                  (std::vector<std::string>{"Start", LookupTestItem(kBusInterfaceTest).ItemName,
                                            LookupTestItem(kRWTest).ItemName}));
    }
    EXPECT_EQ(run.records[2].FailCode, kRWTest);
}

TEST(WorkerPoolTest, WatchdogCutsOffAHungPortAndDropsItsLateWrites) {
    PoolRun run;
    Gate gate;
    // Port 1 blocks inside BusInterfaceTest until the gate opens, long past its 1 ms timeout.
    run.procedures[1].onCall = [&] {
        if (run.procedures[1].calls.back() == "BusInterfaceTest")
            gate.Wait();
    };
    run.procedures[1].fails["BusInterfaceTest"] = true;  // would record code 3 if not cut off
    WorkerPool pool(run.panel);
    WorkerParam hung = run.Param(1);
    hung.settings.TimeOut = 1;  // 1 ms
    pool.Start(run.Param(0));
    pool.Start(hung);
    std::vector<int> timedOut;
    while (pool.RunningCount() > 0) {
        // Port 0's 5-minute watchdog does not run out here.
        for (int port : pool.TakeWatchdogCutOffs())
            timedOut.push_back(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(timedOut, std::vector<int>{1});
    EXPECT_FALSE(pool.IsRunning(1));
    // A port that is already cut off is not cut off again.
    EXPECT_FALSE(pool.CutOff(1, [] {}));  // only once
    // Opening the gate lets the blocked worker return so that Drain can finish; its late failure
    // must not reach the record.
    gate.Open();
    pool.Drain();
    // The record shows the timeout, not the bus test's failure, and the RW test never ran.
    EXPECT_EQ(run.records[1].FailCode, kFailTimeout);
    EXPECT_EQ(run.records[1].Result, -1);
    EXPECT_EQ(run.records[1].YieldPending, 0);
    EXPECT_EQ(run.records[1].ItemStatus[kRWTest], 0);
    EXPECT_FALSE(run.procedures[1].Called("RWTest"));
    EXPECT_EQ(run.records[0].Result, 1);
}

}  // namespace
}  // namespace kv
