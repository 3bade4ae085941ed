// The user area of an emulated drive: zeros become holes of the image, reads
// of never-written sectors come from the data map, and images an earlier
// fixture wrote (fully allocated) read back unchanged.
#include "emulator/user_area.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "emu_test_support.h"
#include "emulator/extent_map.h"

namespace kv::emu {
namespace {

// Bytes the file takes on disk.
std::uint64_t AllocatedBytes(const std::string& path) {
    // st_blocks counts 512-byte units, so this is the space the file actually holds on disk, holes
    // excluded.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// Each byte depends on the LBA and its position, and the OR with 1 keeps every byte non-zero, so
// pattern data never turns into a hole.
std::vector<std::uint8_t> Pattern(std::uint64_t lba, std::uint32_t sectors) {
    std::vector<std::uint8_t> out(sectors * 512u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>((lba * 7 + i / 512 + i) | 1);  // never zero
    }
    return out;
}

struct WriteStep {
    std::uint64_t lba;
    std::uint32_t sectors;
    bool zeros;
};

struct HoleCase {
    const char* name;
    std::vector<WriteStep> writes;
    // The area keeps data in 4096-byte blocks of 8 sectors each, so this value is always a
    // multiple of 4096.
    std::uint64_t dataBytes;  // blocks the area holds data in afterwards
};

TEST(UserArea, ZerosAreHolesAndEverySectorReadsWhatWasWritten) {
    constexpr std::uint64_t kSectors = 4096;
    // Worked cases: sectors 6 to 9 touch blocks 0 and 1 (8192). Writing 0 to 23 and then zeroing 8
    // to 15 empties block 1 and keeps blocks 0 and 2 (8192). Sector 4095 lies in block 511 (4096).
    const std::vector<HoleCase> cases = {
        {"never written", {}, 0},
        {"zeros on a fresh area", {{0, 2048, true}}, 0},
        {"data then the same range zeroed", {{16, 64, false}, {16, 64, true}}, 0},
        {"data then a wider range zeroed", {{20, 30, false}, {0, 512, true}}, 0},
        // Sectors 9..10 share block 1 with the data of 8 and 11..15.
        {"part of a block zeroed keeps the block", {{8, 8, false}, {9, 2, true}}, 4096},
        {"unaligned data over two blocks", {{6, 4, false}}, 8192},
        {"zeros between two written ranges", {{0, 24, false}, {8, 8, true}}, 8192},
        {"written at the last sector", {{kSectors - 1, 1, false}}, 4096},
    };
    for (const HoleCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const std::string path = (folder.path() / "user.img").string();
        // What every sector should read: zero until written, then the latest write.
        std::vector<std::uint8_t> model(kSectors * 512, 0);
        {
            UserArea area;
            std::string error;
            ASSERT_TRUE(area.Open(path, kSectors, error)) << error;
            for (const WriteStep& w : c.writes) {
                std::vector<std::uint8_t> data = w.zeros
                                                     ? std::vector<std::uint8_t>(w.sectors * 512u)
                                                     : Pattern(w.lba, w.sectors);
                ASSERT_TRUE(area.Write(w.lba, data));
                std::copy(data.begin(), data.end(), model.begin() + static_cast<long>(w.lba * 512));
            }
            EXPECT_EQ(area.DataBytes(), c.dataBytes);
            // Filled with 0xEE first, so any byte Read fails to set shows up as a mismatch.
            std::vector<std::uint8_t> all(model.size(), 0xEE);
            ASSERT_TRUE(area.Read(0, all));
            EXPECT_TRUE(all == model);
        }
        // Measured after the area above has gone out of scope, allowing one block beyond the data.
        EXPECT_LE(AllocatedBytes(path), c.dataBytes + 4096);
        // A new session finds the data where the last one left it.
        UserArea again;
        std::string error;
        ASSERT_TRUE(again.Open(path, kSectors, error)) << error;
        EXPECT_EQ(again.DataBytes(), c.dataBytes);
        std::vector<std::uint8_t> all(model.size(), 0xEE);
        ASSERT_TRUE(again.Read(0, all));
        EXPECT_TRUE(all == model);
    }
}

TEST(UserArea, TerabyteAreaCostsOnlyWhatHoldsData) {
    test::TempFolder folder;
    const std::string path = (folder.path() / "user.img").string();
    // 1875385008 is divisible by 8, so the last eight sectors form exactly one block and the data
    // costs 4096 bytes.
    constexpr std::uint64_t kSectors = 1875385008;  // 960 GB
    UserArea area;
    std::string error;
    ASSERT_TRUE(area.Open(path, kSectors, error)) << error;
    // What formatting writes: a long run of zeros, then a little data.
    const std::vector<std::uint8_t> zeros(8 << 20);
    // 64 writes of 8 MiB, 16384 sectors each, zero the first 512 MiB. None of this may allocate
    // space.
    for (std::uint64_t lba = 0; lba < 64 * (zeros.size() / 512); lba += zeros.size() / 512) {
        ASSERT_TRUE(area.Write(lba, zeros));
    }
    const std::vector<std::uint8_t> data = Pattern(kSectors - 8, 8);
    ASSERT_TRUE(area.Write(kSectors - 8, data));
    EXPECT_EQ(area.DataBytes(), 4096u);
    EXPECT_LE(AllocatedBytes(path), 64u * 1024);
    std::vector<std::uint8_t> back(data.size());
    ASSERT_TRUE(area.Read(kSectors - 8, back));
    EXPECT_TRUE(back == data);
    // The middle of the area, never written, reads as zeros.
    ASSERT_TRUE(area.Read(kSectors / 2, back));
    EXPECT_TRUE(back == std::vector<std::uint8_t>(back.size(), 0));
}

TEST(UserArea, AFullyWrittenImageOfAnEarlierFixtureReadsBack) {
    test::TempFolder folder;
    const std::string path = (folder.path() / "user.img").string();
    // Earlier fixtures wrote every zero they were given into the image.
    std::vector<std::uint8_t> image(256 * 512, 0);
    const std::vector<std::uint8_t> data = Pattern(100, 3);
    std::copy(data.begin(), data.end(), image.begin() + 100 * 512);
    // Writes the full 256-sector image with every zero stored, before the area opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    UserArea area;
    std::string error;
    ASSERT_TRUE(area.Open(path, 256, error)) << error;
    std::vector<std::uint8_t> all(image.size(), 0xEE);
    ASSERT_TRUE(area.Read(0, all));
    EXPECT_TRUE(all == image);
    // Zeroing the data makes the block of it a hole.
    ASSERT_TRUE(area.Write(96, std::vector<std::uint8_t>(8 * 512)));
    ASSERT_TRUE(area.Read(0, all));
    EXPECT_TRUE(all == std::vector<std::uint8_t>(image.size(), 0));
}

TEST(UserArea, WhatADiskToolWritesIntoTheOpenImageReadsBack) {
    test::TempFolder folder;
    const std::string path = (folder.path() / "user.img").string();
    UserArea area;
    std::string error;
    ASSERT_TRUE(area.Open(path, 1024, error)) << error;
    std::vector<std::uint8_t> back(512);
    ASSERT_TRUE(area.Read(300, back));  // a hole, answered from the map
    // A tool (mtools, sfdisk) writes into the hole behind the area's back.
    const std::vector<std::uint8_t> data = Pattern(300, 1);
    {
        // Writes sector 300 through the file itself, bypassing the area that still has it as a
        // hole.
        std::fstream image(path, std::ios::binary | std::ios::in | std::ios::out);
        image.seekp(300 * 512);
        image.write(reinterpret_cast<const char*>(data.data()), 512);
    }
    // Read must return what the file now holds, not zeros.
    ASSERT_TRUE(area.Read(300, back));
    EXPECT_TRUE(back == data);
    // A zero write over it now really clears it.
    ASSERT_TRUE(area.Write(296, std::vector<std::uint8_t>(8 * 512)));
    ASSERT_TRUE(area.Read(300, back));
    EXPECT_TRUE(back == std::vector<std::uint8_t>(512, 0));
}

TEST(ExtentMap, AddAndRemoveKeepDisjointExtents) {
    struct Step {
        bool add;
        std::uint64_t begin, end;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> held;
    };
    // Extents are half-open: [0,10) and [10,20) touch and merge, and removing [10,20) from [0,30)
    // leaves [0,10) and [20,30).
    const std::vector<Case> cases = {
        {"touching extents merge", {{true, 0, 10}, {true, 10, 20}}, {{0, 20}}},
        {"a bridge merges three", {{true, 0, 5}, {true, 10, 15}, {true, 3, 12}}, {{0, 15}}},
        {"removal splits", {{true, 0, 30}, {false, 10, 20}}, {{0, 10}, {20, 30}}},
        {"removal over several",
         {{true, 0, 5}, {true, 10, 15}, {true, 20, 25}, {false, 3, 22}},
         {{0, 3}, {22, 25}}},
        {"removal of nothing held", {{true, 10, 20}, {false, 0, 10}, {false, 20, 30}}, {{10, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtentMap map;
        for (const Step& s : c.steps) {
            s.add ? map.Add(s.begin, s.end) : map.Remove(s.begin, s.end);
        }
        std::vector<std::pair<std::uint64_t, std::uint64_t>> held;
        // Walk reports pieces of [0,100) both inside and outside extents; only the held pieces are
        // collected.
        map.Walk(0, 100, [&](std::uint64_t b, std::uint64_t e, bool in) {
            if (in) {
                held.emplace_back(b, e);
            }
        });
        EXPECT_EQ(held, c.held);
        // size() counts extents, so merges must collapse them and splits must add them.
        EXPECT_EQ(map.size(), c.held.size());
    }
}

}  // namespace
}  // namespace kv::emu
