/*
 * Tests the title and work-order form helpers on plain text and a settings or global block. It
 * covers how the five title fields become a serial number for each variant, which keys the title
 * fields take and how long each may be, and how a result or the three work-order texts are cut to
 * their char arrays. A refusal comes back as a value holding a message, and the block is left
 * unchanged.
 */
#include "station/title_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace kv {
namespace {

// Variant 1 joins the first two fields. Variant 2 joins the last three with a dash only beside the
// middle one, so an empty middle gives "AB12CDE7777777". Any other variant gives "".
TEST(TitleForm, SerialNumberPerVariant) {
    struct Case {
        int variant;
        TitleFields fields;
        const char* serial;
    };
    const Case cases[] = {
        {1, {"WO12", "SN0001", "X", "Y", "Z"}, "WO12SN0001"},
        {2, {"WO", "SN", "AB12CDE", "1234", "7777777"}, "AB12CDE-1234-7777777"},
        {2, {"", "", "AB12CDE", "", "7777777"}, "AB12CDE7777777"},
        {2, {"", "", "", "1234", "7777777"}, "1234-7777777"},
        {2, {"", "", "AB12CDE", "1234", ""}, "AB12CDE-1234"},
        {0, {"WO", "SN", "A", "B", "C"}, ""},
        {3, {"WO", "SN", "A", "B", "C"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TitleSerialNumber(c.variant, c.fields), c.serial) << c.variant;
}

TEST(TitleForm, KeysAndLimitsOfTheThreeFields) {
    // A lower-case letter comes back upper-case; a dash or space gives a false value.
    EXPECT_EQ(FilterTitleKey('q'), 'Q');
    EXPECT_EQ(FilterTitleKey('7'), '7');
    EXPECT_EQ(FilterTitleKey('\r'), '\r');
    EXPECT_EQ(FilterTitleKey('\b'), '\b');
    EXPECT_FALSE(FilterTitleKey('-'));
    EXPECT_FALSE(FilterTitleKey(' '));
    // The limits 7, 4 and 7 match the variant 2 sample fields "AB12CDE", "1234" and "7777777".
    EXPECT_EQ(TitleFieldLimit(1), 7u);
    EXPECT_EQ(TitleFieldLimit(2), 4u);
    EXPECT_EQ(TitleFieldLimit(3), 7u);
}

TEST(TitleForm, ResultReplacesTheSerialCutToItsSetting) {
    auto settings = std::make_unique<SettingsBlock>();
    std::strcpy(settings->SerialNum, "OLD");
    settings->SNAutoInc = 1;
    // The flag still becomes SNAutoInc when an empty result leaves the serial alone.
    ApplyTitleResult("", false, *settings);  // an empty result keeps the number
    EXPECT_STREQ(settings->SerialNum, "OLD");
    EXPECT_EQ(settings->SNAutoInc, 0);

    ApplyTitleResult(std::string(30, '9'), true, *settings);  // variant 1 has no limit of its own
    // Thirty nines are cut to 21, the most SerialNum takes.
    EXPECT_EQ(std::string(settings->SerialNum), std::string(21, '9'));
    EXPECT_EQ(settings->SNAutoInc, 1);
}

TEST(WorkOrderForm, StartNeedsAllThreeTexts) {
    auto ap = std::make_unique<AP_GOLBAL>();
    // An empty Part Number alone refuses with "Input error".
    const auto refused = WorkorderStartClick("WO1", "", "1346", *ap);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "Input error");
    EXPECT_STREQ(ap->WorkOrder, "");

    EXPECT_FALSE(WorkorderStartClick("WO1", std::string(100, 'P'), "1346", *ap));
    EXPECT_STREQ(ap->WorkOrder, "WO1");
    // A 100-character part number is cut to its array, one byte short of the terminator.
    EXPECT_EQ(std::string(ap->PartNumber), std::string(sizeof ap->PartNumber - 1, 'P'));
    EXPECT_STREQ(ap->WeekCode, "1346");

    // A control character in any of the three is refused, naming the field,
    // and nothing is stored.
    const std::string texts[3][3] = {
        {"W\tO", "PN", "1346"}, {"WO2", "PN\r\n1", "1346"}, {"WO2", "PN", "13\x7f"}};
    const char* fields[3] = {"Work Order", "Part Number", "Week Code"};
    for (int i = 0; i < 3; ++i) {
        const auto unclean = WorkorderStartClick(texts[i][0], texts[i][1], texts[i][2], *ap);
        ASSERT_TRUE(unclean);
        EXPECT_EQ(unclean->text, std::string("The ") + fields[i] +
                                     " holds a control character (TAB, CR, LF or another) and "
                                     "is refused.");
        // WorkOrder still holds "WO1" from the accepted call, so a refused call writes no field.
        EXPECT_STREQ(ap->WorkOrder, "WO1");
    }
}

// Without the form the texts fill the log columns as given; empty ones stay
// empty, and a control character is refused before anything is stored.
TEST(WorkOrderForm, WithoutTheFormTheTextsStillFillTheColumns) {
    auto ap = std::make_unique<AP_GOLBAL>();
    EXPECT_FALSE(FillLogColumns("WO7", "", std::string(100, 'W'), *ap));
    EXPECT_STREQ(ap->WorkOrder, "WO7");
    EXPECT_STREQ(ap->PartNumber, "");
    EXPECT_EQ(std::string(ap->WeekCode), std::string(sizeof ap->WeekCode - 1, 'W'));

    // The control character refuses the call even though the empty week code would be accepted.
    const auto refused = FillLogColumns("WO8", "P\tN", "", *ap);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->text.find("Part Number"), std::string::npos);
    EXPECT_STREQ(ap->WorkOrder, "WO7");
}

}  // namespace
}  // namespace kv
