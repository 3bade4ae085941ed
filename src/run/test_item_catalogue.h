// The test-item catalogue: one record per test item and per failure code, with
// the texts the station shows and logs for it. A failure code is the Id of a
// record; 0 means no failure.
#pragma once

#include <array>
#include <cstdint>

#include "model/port_limits.h"
#include "model/test_item_ids.h"

namespace kv {

// One catalogue record. ErrorCode is the three-character code shown on the port
// panel and logged; FailText is the error window's text; ItemName is the
// check-list line and the running caption; ShortName is the result-log column
// title. A non-empty ShortName ends with one tab, so the log header is the plain
// concatenation of the titles; an empty ShortName is stored as "" (only records
// that no check-list line can select have one, so it is never a column title).
struct TestItemRecord {
    std::uint16_t Id;
    char ErrorCode[4];
    char FailText[32];
    char ItemName[32];
    char ShortName[16];
};

inline constexpr int kTestItemRecordCount = 87;
static_assert(kTestItemRecordCount == kFailCodeCount);

// The constant table; record i has Id i.
extern const std::array<TestItemRecord, kTestItemRecordCount> TestItemCatalogue;

// The record whose Id is `id`; an id outside 0..86 gives record 0 ("No Error").
const TestItemRecord& LookupTestItem(int id);

}  // namespace kv
