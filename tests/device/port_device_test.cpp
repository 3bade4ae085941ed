/*
 * Checks the PortDevices table: a device path and bus path kept per port index 0 to 49, setters
 * that refuse other indices, and save areas kept apart for each port.
 */
#include "device/port_device.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace kv {
namespace {

TEST(PortDevicesTest, EntriesAreKeptPerPortAndOutOfRangeIsIgnored) {
    PortDevices table(platform::HostPlatform());
    EXPECT_TRUE(table.Set(0, "a", BusPath::SataPath));
    EXPECT_TRUE(table.Set(49, "b", BusPath::UsbPath));
    // 50 is the first index out of range, like −1.
    EXPECT_FALSE(table.Set(50, "c", BusPath::SataPath));
    EXPECT_FALSE(table.Set(-1, "c", BusPath::SataPath));
    EXPECT_TRUE(table.SetBusPath(49, BusPath::SataPath));
    EXPECT_EQ(table.Get(0).DevicePath, "a");
    EXPECT_EQ(table.Get(49).Bus, BusPath::SataPath);
    // Get on an out-of-range index returns an empty entry instead of failing.
    EXPECT_TRUE(table.Get(50).DevicePath.empty());
    EXPECT_EQ(table.GetBusPath(1), BusPath::UsbPath) << "an unset entry starts on UsbPath";
    table.Clear(0);
    EXPECT_TRUE(table.Get(0).DevicePath.empty());
    ASSERT_NE(table.SaveAreas(49), nullptr);
    // Each port has save areas of its own.
    EXPECT_NE(table.SaveAreas(0), table.SaveAreas(1));
    EXPECT_EQ(table.SaveAreas(50), nullptr);
}

}  // namespace
}  // namespace kv
