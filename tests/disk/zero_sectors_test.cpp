/*
 * These tests check ZeroSectors, which writes zeros over a run of sectors, reads them back and
 * reports throughput on the console. They also check WriteVolumeLabelEntry, which puts a label
 * entry into one sector without disturbing the rest of it.
 */
#include "disk/zero_sectors.h"

#include <gtest/gtest.h>

#include "disk/disk_test_support.h"
#include "disk/volume_label.h"

namespace kv::disk {
namespace {

using test::DiskFixture;

TEST(ZeroSectors, ClearsTheRunAndReportsItsThroughput) {
    DiskFixture rig({{1024000, ""}});
    ASSERT_TRUE(rig.ok());
    // 300 sectors of 0x11 cover LBA 10..309, so sectors on both sides of the zeroed run 20..219
    // can be checked.
    const std::vector<std::uint8_t> ones(300 * 512, 0x11);
    ASSERT_TRUE(rig.fixture().WriteDisk(rig.Id(0), 10, ones));
    EXPECT_TRUE(ZeroSectors(rig.device(), rig.PathOf(0), 20, 512, 200));  // two pieces, one short
    EXPECT_EQ(rig.Read(0, 20, 200), std::vector<std::uint8_t>(200 * 512, 0));
    // Neighbours stay as they were.
    EXPECT_EQ(rig.Read(0, 10, 10), std::vector<std::uint8_t>(10 * 512, 0x11));
    EXPECT_EQ(rig.Read(0, 220, 90), std::vector<std::uint8_t>(90 * 512, 0x11));
    // 200 sectors × 512 = 102,400 bytes.
    EXPECT_NE(rig.output.console.find("Wrote 102400 bytes in "), std::string::npos)
        << rig.output.console;
    EXPECT_NE(rig.output.console.find(" bytes/sec\n"), std::string::npos);
}

TEST(ZeroSectors, FailsWhenTheDriveDoesNotGiveZerosBack) {
    const char* faults[] = {"Fault=miscompare:150\n", "Fault=read-error:150\n",
                            "Fault=write-error:150\n"};
    for (const char* fault : faults) {
        DiskFixture rig({{1024000, fault}});
        ASSERT_TRUE(rig.ok());
        // A miscompare, read error or write error at LBA 150 inside the run each fails the call.
        // No "Wrote" line is printed for any of them.
        EXPECT_FALSE(ZeroSectors(rig.device(), rig.PathOf(0), 0, 512, 256)) << fault;
        EXPECT_EQ(rig.output.console.find("Wrote"), std::string::npos) << fault;
    }
}

TEST(WriteVolumeLabelEntry, KeepsTheRestOfTheSector) {
    DiskFixture rig({{1024000, ""}});
    ASSERT_TRUE(rig.ok());
    const std::vector<std::uint8_t> ones(512, 0x11);
    ASSERT_TRUE(rig.fixture().WriteDisk(rig.Id(0), 500, ones));
    ASSERT_TRUE(WriteVolumeLabelEntry(rig.device(), rig.PathOf(0), "A", 500));
    std::vector<std::uint8_t> expected = ones;
    // The label is blank-padded to 11 bytes and followed by the 0x08 attribute; bytes 12 and up
    // keep their 0x11.
    std::fill(expected.begin(), expected.begin() + 11, ' ');
    expected[0] = 'A';
    expected[11] = 0x08;
    EXPECT_EQ(rig.Read(0, 500, 1), expected);
}

}  // namespace
}  // namespace kv::disk
