#include "station/auto_start.h"

#include <gtest/gtest.h>

#include <string>

#include "station/sample_station_test.h"

namespace kv {
namespace {

using AutoStartTest = test::SampleStationTest;

TEST_F(AutoStartTest, PressesStartAtTheFirstDueTickOnceDiscoveryEnabledIt) {
    Load(1);
    ASSERT_TRUE(ports->Start());
    ASSERT_TRUE(ports->startEnabled());
    AutoStart autoStart(*ports);
    autoStart.Begin(5000, true);
    EXPECT_EQ(autoStart.Tick(5999), AutoTestAction::None);  // not due yet
    EXPECT_TRUE(autoStart.waiting());
    EXPECT_EQ(autoStart.Tick(6000), AutoTestAction::PressStart);
    EXPECT_FALSE(autoStart.waiting());
    EXPECT_EQ(autoStart.rescans(), 0);
    EXPECT_EQ(autoStart.Tick(9000), AutoTestAction::None);  // one press per Begin
}

// The only drive arrives after the timer started: the retry's re-scan finds
// it, and the next tick presses START.
TEST_F(AutoStartTest, ARetryRescansAndFindsADrivePluggedLate) {
    Load(1);
    ASSERT_TRUE(sim->fixture().Unplug("1.1"));
    ASSERT_TRUE(ports->Start());
    ASSERT_FALSE(ports->startEnabled());
    AutoStart autoStart(*ports);
    autoStart.Begin(0, true);
    EXPECT_EQ(autoStart.Tick(1000), AutoTestAction::None);
    EXPECT_EQ(autoStart.retries(), 1);
    EXPECT_EQ(autoStart.rescans(), 1);
    std::string error;
    ASSERT_TRUE(sim->fixture().Plug("drive1", "1.1", error)) << error;
    EXPECT_EQ(autoStart.Tick(2000), AutoTestAction::None);
    EXPECT_EQ(autoStart.rescans(), 2);
    EXPECT_TRUE(ports->startEnabled());
    EXPECT_EQ(station->ports[0].Present, 1);
    EXPECT_EQ(autoStart.Tick(3000), AutoTestAction::PressStart);
    EXPECT_EQ(autoStart.retries(), 0);
}

// "ConnectDevNum" asks for two drives and the line has one: each due tick is
// a retry with its re-scan, and the ninth presses START regardless. Without
// "AutoExecute" the first due tick stops the timer and nothing happens.
TEST_F(AutoStartTest, EightRetriesInVainThenStartIsPressedRegardless) {
    Load(1);
    station->settings.block.ConnectDevNum = 2;
    ASSERT_TRUE(ports->Start());
    AutoStart autoStart(*ports);
    autoStart.Begin(0, true);
    for (int tick = 1; tick <= 8; ++tick) {
        SCOPED_TRACE(tick);
        EXPECT_EQ(autoStart.Tick(tick * 1000 - 1), AutoTestAction::None);
        EXPECT_EQ(autoStart.rescans(), tick - 1) << "no re-scan before the tick is due";
        EXPECT_EQ(autoStart.Tick(tick * 1000), AutoTestAction::None);
        EXPECT_EQ(autoStart.rescans(), tick);
        EXPECT_FALSE(ports->startEnabled());
    }
    EXPECT_EQ(autoStart.Tick(9000), AutoTestAction::PressStart);
    EXPECT_FALSE(autoStart.waiting());
    EXPECT_EQ(autoStart.rescans(), 8) << "the forced press comes without a re-scan";

    AutoStart manual(*ports);
    manual.Begin(0, false);
    EXPECT_EQ(manual.Tick(1000), AutoTestAction::None);
    EXPECT_FALSE(manual.waiting());
    EXPECT_EQ(manual.rescans(), 0);
}

}  // namespace
}  // namespace kv
