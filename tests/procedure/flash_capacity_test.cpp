/*
 * Checks how user capacity in sectors is computed from flash geometry, how that count becomes the
 * capacity strings shown to the operator, and that a built flash configuration carries both the
 * count and the large-capacity flag. The expected sector counts are written as products of the
 * same factors the formula uses, so each case shows its intermediate block counts.
 */
#include "procedure/flash_capacity.h"

#include <gtest/gtest.h>

#include "firmware/firmware_test_support.h"

namespace kv {
namespace {

TEST(FlashCapacityTest, UserCapacityFormula) {
    struct Case {
        const char* what;
        CapacityInput in;
        std::int64_t sectors;
    };
    // The "no reserve" case shows that a reserve percentage of 0 still takes one block off, since
    // 4096 - 1 - 64 blocks remain. Zero geometry must give 0 sectors rather than a negative count.
    const Case cases[] = {
        // b = 2048, d = 2048, e = 140, r = 0 (256-page blocks).
        {"4096 blocks, 256 pages", {4096, 1, 256, 16, 4, 2, 68}, 1908LL * 4 * 2 * 2 * 256 * 16},
        // b = 2048, d = 4096, e = (139 + 1) x 2 = 280, r = 1 x 1 x 2 = 2.
        {"two dies, eight channels", {8192, 2, 128, 8, 8, 8, 68}, 3814LL * 8 * 2 * 8 * 128 * 8},
        // b = 4096, e = 278 + 1, r = 2 x 8 x 4 = 64.
        {"one channel SLC", {8192, 1, 64, 4, 1, 1, 68}, (4096LL - 279 - 64) * 2 * 64 * 4},
        {"no reserve", {8192, 1, 64, 4, 1, 1, 0}, (4096LL - 1 - 64) * 2 * 64 * 4},
        {"zero geometry", {0, 0, 0, 0, 4, 2, 68}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UserCapacitySectors(c.in), c.sectors);
    }
}

TEST(FlashCapacityTest, DisplayHalvedInSlcModeAndLargeFlag) {
    // At 512 bytes a sector this is 255,953,207,296 bytes, which is 255.95 decimal and 238.375
    // binary gigabytes, rounded to two places.
    const std::int64_t sectors = 3814LL * 8 * 2 * 8 * 128 * 8;  // 238.375 GiB
    CapacityDisplay shown = MakeCapacityDisplay(sectors, false);
    EXPECT_EQ(shown.DecimalGb, "255.95");
    EXPECT_EQ(shown.BinaryGb, "238.38");
    EXPECT_EQ(shown.Hint, "");
    EXPECT_TRUE(shown.LargeCapacity);

    // In SLC mode both sizes are halved (238.375 / 2 = 119.1875, shown as "119.19") and a hint is
    // set. The halved size no longer counts as large.
    shown = MakeCapacityDisplay(sectors, true);
    EXPECT_EQ(shown.DecimalGb, "127.98");
    EXPECT_EQ(shown.BinaryGb, "119.19");
    EXPECT_EQ(shown.Hint, "SLC mode enabled");
    EXPECT_FALSE(shown.LargeCapacity);

    // A count of zero still prints two decimals.
    EXPECT_EQ(MakeCapacityDisplay(0, false).BinaryGb, "0.00");
}

TEST(FlashCapacityTest, ConfigurationCarriesCapacityAndLargeFlag) {
    const FlashConfig big = test::MakeConfig(test::kTwoDieMlc, test::SettingsWith(8, 8));
    EXPECT_EQ(big.UserCapacity, 3814LL * 8 * 2 * 8 * 128 * 8);
    EXPECT_TRUE(big.LargeCapacity);
    config::Settings slc = test::SettingsWith(8, 8);
    slc.block.EnLowPage = 1;
    // The same part with EnLowPage set drops the large flag, matching the halved display above.
    EXPECT_FALSE(test::MakeConfig(test::kTwoDieMlc, slc).LargeCapacity);
    // Four channels and four banks give too small a capacity to count as large.
    EXPECT_FALSE(test::MakeConfig(test::kTwoDieMlc, test::SettingsWith(4, 4)).LargeCapacity);
}

}  // namespace
}  // namespace kv
