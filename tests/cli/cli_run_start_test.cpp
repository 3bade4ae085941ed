/*
 * Checks what ends a station's start and what stops a run from outside. It covers a fixture with
 * more than fifty ports, and a tool on a network drive when the settings ask for that check. It
 * also covers a second station started while one is running, after which the running station is
 * stopped with SIGINT.
 */
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

#include "cli/cli_background.h"
#include "cli/cli_station_folder.h"

namespace kv {
namespace {

using CliRunStart = test::CliStationFolder;

TEST_F(CliRunStart, MoreThanFiftyHubPortsEndTheStart) {
    Init(1);
    // Seven hubs of eight ports give 56, over the limit of 50 that the message names. The later
    // edit to 8,8,8,8,8,8,2 gives 48 + 2 = 50, which is allowed.
    Edit("Fixture.ini", "RootHubs=1", "RootHubs=8,8,8,8,8,8,8");
    const test::CliResult refused = RunIn("run");
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("Up to the limitation of total port number(50), Please remove the "
                               "usb hub! (56)"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");

    Edit("Fixture.ini", "RootHubs=8,8,8,8,8,8,8", "RootHubs=8,8,8,8,8,8,2");
    const test::CliResult fifty = RunIn("run");
    EXPECT_EQ(fifty.status, 0) << fifty.err;
    EXPECT_NE(fifty.out.find("1\tKV5100000001\t000000001\tPass\t-\n"), std::string::npos);
}

TEST_F(CliRunStart, ANetworkDriveEndsTheStartSilentlyWhenTheSettingsAskForTheCheck) {
    Init(1);
    // The variable stays set across both runs and is cleared only after them, so the two runs
    // differ only in EnCheckToolOnRemoteDisk.
    setenv("KV_SIM_NETWORK_DRIVE", "1", 1);
    SetKey("Setting", "EnCheckToolOnRemoteDisk", "1");
    const test::CliResult refused = RunIn("run");
    SetKey("Setting", "EnCheckToolOnRemoteDisk", "0");
    const test::CliResult allowed = RunIn("run");
    unsetenv("KV_SIM_NETWORK_DRIVE");
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.err, "");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(allowed.status, 0) << allowed.err;
}

// One drive stays busy in its pre-format scan, so the run is still going when
// a second station starts and when Ctrl-C comes.
TEST_F(CliRunStart, ASecondStationIsRefusedAndCtrlCStopsTheRunningOne) {
    Init(2);
    Edit("Fixture.ini", "TimeScale=0", "TimeScale=0.01");
    InjectFault(1, "busy:program3");
    SetKey("Setting", "TimeOut", "600");  // minutes: no watchdog before the stop
    test::BackgroundCli first({"--dir", Station(), "run"}, locks.path(), scratch.path());
    ASSERT_TRUE(first.started());
    // Port 2 reaching 100% proves the run is underway while port 1 is still held in its busy scan,
    // before the second station tries to start.
    ASSERT_TRUE(first.WaitForErr("Port 2: 100%", 120)) << first.Err();

    const test::CliResult second = RunIn("run");
    EXPECT_EQ(second.status, 3);
    EXPECT_NE(second.err.find("Another station is running"), std::string::npos) << second.err;

    first.Signal(SIGINT);
    // The stop cuts port 1 off with C00, so the exit status is 1. The yield of 1 / 1 counts only
    // the drive that finished.
    EXPECT_EQ(first.Wait(), 1) << first.Err();
    EXPECT_EQ(first.Out(),
              "Port\tSerialNumber\tWwn\tResult\tErrorCode\n"
              "1\tKV5100000001\t000000001\tFail\tC00\n"
              "2\tKV5100000002\t000000002\tPass\t-\n"
              "Yield\t1 / 1\n");
    // The stop ended the port in the middle of its Preformat.
    const auto stopped = LogRow(1);
    ASSERT_FALSE(stopped.empty()) << DailyLog();
    EXPECT_EQ(stopped.at("Module"), "Pass");
    EXPECT_EQ(stopped.at("P_F"), "Fail");
    EXPECT_EQ(stopped.at("Down"), "----");
    EXPECT_EQ(stopped.at("Result"), "C00");
    // The station closed normally: the yield and the numbering were saved.
    EXPECT_NE(test::ReadWholeFile(StationFile("log/ZOVID.log")).find("TotalTestCount=1"),
              std::string::npos);
    // The two drives took KV5100000001 and KV5100000002, so the saved next serial number is
    // KV5100000003.
    EXPECT_NE(test::ReadWholeFile(StationFile("REVODEDE.ini")).find("SerialNum=KV5100000003"),
              std::string::npos);
}

}  // namespace
}  // namespace kv
