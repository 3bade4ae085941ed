#include "station/station_ports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/port_summary.h"
#include "station/sample_station_test.h"
#include "support/recording_platform.h"

namespace kv {
namespace {

using StationPortsTest = test::SampleStationTest;

// Construction's hub walk counts every hub port: 50 are the station's slots,
// one more refuses the start with the count before any drive is asked.
TEST_F(StationPortsTest, MoreThanFiftyHubPortsRefuseTheStart) {
    struct Case {
        const char* rootHubs;
        bool started;
    };
    for (const Case c : {Case{"8,8,8,8,8,8,2", true}, Case{"8,8,8,8,8,8,3", false}}) {
        SCOPED_TRACE(c.rootHubs);
        TearDown();
        Load(1, [&] { EditFixture("RootHubs=1", std::string("RootHubs=") + c.rootHubs); });
        ui.messageCount = 0;
        EXPECT_EQ(ports->Start(), c.started);
        if (c.started) {
            EXPECT_EQ(ui.messageCount, 0) << ui.lastText;
            EXPECT_EQ(ports->portCount(), 50);
            EXPECT_EQ(station->ports[0].Present, 1);
            EXPECT_TRUE(ports->startEnabled());
        } else {
            EXPECT_EQ(ui.lastText,
                      "Up to the limitation of total port number(50), Please remove the usb hub! "
                      "(51)");
            EXPECT_EQ(ports->portCount(), 0) << "no re-scan after the refusal";
            EXPECT_EQ(station->ports[0].Present, 0);
            EXPECT_FALSE(ports->startEnabled());
        }
    }
}

// "ConnectDevNum" asks for another count than the re-scan found: START stays
// disabled; a re-scan after the drive is gone turns Safe Remove green.
TEST_F(StationPortsTest, TheFirstRescanEnablesStartOnlyForTheAskedCount) {
    Load(2);
    station->settings.block.ConnectDevNum = 3;
    ASSERT_TRUE(ports->Start());
    EXPECT_EQ(ports->session().lastPresent, 2);
    EXPECT_FALSE(ports->startEnabled());
    station->settings.block.ConnectDevNum = 2;
    ports->Rescan();
    EXPECT_TRUE(ports->startEnabled());
    EXPECT_EQ(ports->safeRemoveColour(), SafeRemoveColour::Normal);
    ASSERT_TRUE(sim->fixture().Unplug("1.1"));
    ASSERT_TRUE(sim->fixture().Unplug("1.2"));
    ports->Rescan();
    EXPECT_FALSE(ports->startEnabled());
    EXPECT_EQ(ports->safeRemoveColour(), SafeRemoveColour::Green);
}

// The summary lists what discovery recorded: a fresh drive in its loader, a
// produced one running firmware, the USB-path drive, and a slot whose drive
// left. Summarising asks nothing of a drive.
TEST_F(StationPortsTest, TheSummaryIsWhatDiscoveryRecordedAndSendsNothing) {
    Load(3, [&] { AddDriveKey(2, "Boot", "firmware"); });
    ASSERT_TRUE(ports->Start());
    const std::vector<PortSummary> found = SummarisePorts(ports->session());
    ASSERT_EQ(found.size(), 3u);
    const PortBus buses[] = {PortBus::Sata, PortBus::Sata, PortBus::Usb};
    const bool loader[] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const PortSummary& p = found[static_cast<std::size_t>(i)];
        EXPECT_EQ(p.port, i);
        EXPECT_TRUE(p.attached);
        EXPECT_TRUE(p.present);
        EXPECT_EQ(p.bridgeType, station->ports[i].BridgeType);
        EXPECT_NE(p.bridgeType, 0);
        EXPECT_EQ(p.bus, buses[i]);
        EXPECT_EQ(p.loaderMode, loader[i]);
        EXPECT_EQ(p.capacityMb, station->ports[i].CapacityMb);
        EXPECT_NE(p.devicePath.find("usbstor"), std::string::npos) << p.devicePath;
    }
    EXPECT_STREQ(PortBusText(found[0].bus), "SATA");
    EXPECT_STREQ(PortBusText(found[2].bus), "USB");

    // The same summary with a backend that would record any command.
    test::RecordingPlatform recorder;
    platform::SetCurrent(&recorder);
    const std::vector<PortSummary> again = SummarisePorts(ports->session());
    platform::SetCurrent(sim.get());
    EXPECT_TRUE(recorder.requests.empty());
    EXPECT_TRUE(recorder.opened.empty());
    ASSERT_EQ(again.size(), found.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].loaderMode, found[i].loaderMode);
        EXPECT_EQ(again[i].bus, found[i].bus);
        EXPECT_EQ(again[i].devicePath, found[i].devicePath);
    }

    // The loader drive leaves its port: its slot keeps nothing of it.
    ASSERT_TRUE(sim->fixture().Unplug("1.1"));
    ports->Rescan();
    const PortSummary gone = SummarisePorts(ports->session()).at(0);
    EXPECT_FALSE(gone.attached);
    EXPECT_FALSE(gone.present);
    EXPECT_EQ(gone.bus, PortBus::None);
    EXPECT_FALSE(gone.loaderMode);
    EXPECT_EQ(gone.devicePath, "");
    EXPECT_STREQ(PortBusText(gone.bus), "");
}

}  // namespace
}  // namespace kv
