// The sense decoder behind the debug log's "Sense:" line: fixed and
// descriptor format, current and deferred, and buffers too short to hold
// what their header promises.
#include "device/scsi_sense.h"

#include <gtest/gtest.h>

#include <vector>

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixed format with key, ASC and ASCQ, additional length 10.
Bytes Fixed(std::uint8_t code, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    // 18 bytes, the 8-byte header plus the additional length of 10. The key is at byte 2, ASC at
    // 12 and ASCQ at 13.
    Bytes s(18, 0);
    s[0] = code;
    s[2] = key;
    s[7] = 10;
    s[12] = asc;
    s[13] = ascq;
    return s;
}

// Descriptor format with an ATA status return descriptor.
Bytes Descriptor(std::uint8_t code, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    // 22 bytes, 8 plus additional length 14. Key, ASC and ASCQ are at bytes 1 to 3. Descriptor 09h
    // with length 0Ch fills bytes 8 to 21, so the ATA error is at 11 and the status at 21.
    Bytes s(22, 0);
    s[0] = code;
    s[1] = key;
    s[2] = asc;
    s[3] = ascq;
    s[7] = 14;
    s[8] = 0x09;
    s[9] = 0x0C;
    s[11] = 0x04;  // ATA error: abort
    s[21] = 0x51;  // ATA status: error bit set
    return s;
}

// Truncates a copy, while the header's lengths still promise the full size.
Bytes Cut(Bytes s, std::size_t length) {
    s.resize(length);
    return s;
}

struct DecodeCase {
    const char* name;
    Bytes sense;
    bool decoded;
    std::uint8_t key;
    bool hasAdditional;
    std::uint8_t asc;
    std::uint8_t ascq;
    bool hasAta;
};

class SenseDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SenseDecode, ReadsOnlyWhatTheBufferHolds) {
    const DecodeCase& c = GetParam();
    // The buffer's real size is passed, and the decoder may read no further.
    const std::optional<SenseCodes> codes = DecodeSense(c.sense.data(), c.sense.size());
    ASSERT_EQ(codes.has_value(), c.decoded);
    if (!codes)
        return;
    EXPECT_EQ(codes->key, c.key);
    EXPECT_EQ(codes->hasAdditional, c.hasAdditional);
    if (c.hasAdditional) {
        EXPECT_EQ(codes->asc, c.asc);
        EXPECT_EQ(codes->ascq, c.ascq);
    }
    EXPECT_EQ(codes->hasAta, c.hasAta);
    if (c.hasAta) {
        EXPECT_EQ(codes->ataStatus, 0x51);
        EXPECT_EQ(codes->ataError, 0x04);
    }
}

Bytes FixedShortAdditional() {
    Bytes s = Fixed(0x70, 0x03, 0x11, 0x00);
    s[7] = 5;  // the additional bytes end before ASC
    return s;
}

Bytes DescriptorWithoutAta() {
    Bytes s = Descriptor(0x72, 0x05, 0x24, 0x00);
    s[8] = 0x00;  // an information descriptor instead
    return s;
}

Bytes DescriptorCutInsideAta() {
    Bytes s = Descriptor(0x72, 0x0B, 0x00, 0x1D);
    return Cut(s, 20);  // the status byte of the ATA descriptor is missing
}

// Worked cases: 0xF1 is response code 71h with the valid bit set; key 0xE5 decodes as 5; 13 bytes
// keep ASC but not ASCQ, giving no codes; 3 bytes keep the key but 2 do not; a descriptor header
// of 4 bytes still holds ASC and ASCQ; 0x7F is no known format.
INSTANTIATE_TEST_SUITE_P(
    Formats, SenseDecode,
    ::testing::Values(DecodeCase{"FixedCurrent", Fixed(0x70, 0x03, 0x11, 0x00), true, 0x3, true,
                                 0x11, 0x00, false},
                      DecodeCase{"FixedDeferredWithValidBit", Fixed(0xF1, 0x02, 0x04, 0x01), true,
                                 0x2, true, 0x04, 0x01, false},
                      DecodeCase{"FixedKeyFlagsIgnored", Fixed(0x70, 0xE5, 0x24, 0x00), true, 0x5,
                                 true, 0x24, 0x00, false},
                      DecodeCase{"FixedCutBeforeAscq", Cut(Fixed(0x70, 0x03, 0x11, 0x00), 13), true,
                                 0x3, false, 0, 0, false},
                      DecodeCase{"FixedAdditionalLengthTooShort", FixedShortAdditional(), true, 0x3,
                                 false, 0, 0, false},
                      DecodeCase{"FixedKeyOnly", Cut(Fixed(0x70, 0x06, 0x29, 0x00), 3), true, 0x6,
                                 false, 0, 0, false},
                      DecodeCase{"FixedTooShortForKey", Cut(Fixed(0x70, 0x03, 0x11, 0x00), 2),
                                 false, 0, false, 0, 0, false},
                      DecodeCase{"DescriptorCurrentWithAta", Descriptor(0x72, 0x0B, 0x00, 0x1D),
                                 true, 0xB, true, 0x00, 0x1D, true},
                      DecodeCase{"DescriptorDeferred", Descriptor(0x73, 0x03, 0x11, 0x04), true,
                                 0x3, true, 0x11, 0x04, true},
                      DecodeCase{"DescriptorWithoutAta", DescriptorWithoutAta(), true, 0x5, true,
                                 0x24, 0x00, false},
                      DecodeCase{"DescriptorCutInsideAta", DescriptorCutInsideAta(), true, 0xB,
                                 true, 0x00, 0x1D, false},
                      DecodeCase{"DescriptorHeaderOnly", Cut(Descriptor(0x72, 0x03, 0x11, 0x00), 4),
                                 true, 0x3, true, 0x11, 0x00, false},
                      DecodeCase{"DescriptorKeyOnly", Cut(Descriptor(0x72, 0x02, 0x04, 0x00), 2),
                                 true, 0x2, false, 0, 0, false},
                      DecodeCase{"UnknownResponseCode", Fixed(0x7F, 0x03, 0x11, 0x00), false, 0,
                                 false, 0, 0, false},
                      DecodeCase{"OneByte", Bytes{0x70}, false, 0, false, 0, 0, false},
                      DecodeCase{"Empty", Bytes{}, false, 0, false, 0, 0, false}),
    [](const ::testing::TestParamInfo<DecodeCase>& tested) {
        // Each instance is named after its case, so a failure names the format that broke.
        return std::string(tested.param.name);
    });

TEST(SenseDecodeTest, NullBufferDecodesToNothing) {
    // A null buffer gives nothing even with a length given.
    EXPECT_FALSE(DecodeSense(nullptr, 18).has_value());
}

// Status 0x02 is CHECK CONDITION. senseLength is the count of bytes given, copied into the fixed
// sense array.
platform::PassThroughResult Completed(platform::PassThroughCategory category, const Bytes& sense,
                                      std::uint8_t status = 0x02) {
    platform::PassThroughResult r;
    r.callOk = true;
    r.category = category;
    r.scsiStatus = status;
    std::copy(sense.begin(), sense.end(), r.sense.begin());
    r.senseLength = static_cast<std::uint8_t>(sense.size());
    return r;
}

TEST(SenseLogLineTest, NamesKeyAndCodeOfWhatTheDriveSaid) {
    using platform::PassThroughCategory;
    EXPECT_EQ(SenseLogLine(Completed(PassThroughCategory::Sense, Fixed(0x70, 0x03, 0x11, 0x00))),
              "Sense: key 3h ASC 11h ASCQ 00h (MEDIUM ERROR, UNRECOVERED READ ERROR)\r\n");
    // The ATA status and error from the descriptor follow as 51h and 04h.
    EXPECT_EQ(
        SenseLogLine(Completed(PassThroughCategory::Sense, Descriptor(0x72, 0x0B, 0x00, 0x1D))),
        "Sense: key Bh ASC 00h ASCQ 1Dh (ABORTED COMMAND, ATA PASS-THROUGH INFORMATION "
        "AVAILABLE), ATA status 51h error 04h\r\n");
    // A code the station has no name for shows its numbers alone.
    EXPECT_EQ(SenseLogLine(Completed(PassThroughCategory::Sense, Fixed(0x70, 0x04, 0x3E, 0x02))),
              "Sense: key 4h ASC 3Eh ASCQ 02h (HARDWARE ERROR)\r\n");
    // Cut to 8 bytes the key at byte 2 remains but ASC at byte 12 does not, so only the key is
    // named.
    EXPECT_EQ(
        SenseLogLine(Completed(PassThroughCategory::Sense, Cut(Fixed(0x70, 0x02, 0x04, 0x01), 8))),
        "Sense: key 2h (NOT READY)\r\n");
    // 00h is not a sense format, so the line gives the byte count and the first byte.
    EXPECT_EQ(SenseLogLine(Completed(PassThroughCategory::Sense, Bytes{0x00, 0x03})),
              "Sense: not decodable, 2 bytes starting 00h\r\n");
    // With no sense, the SCSI status alone is shown.
    EXPECT_EQ(SenseLogLine(Completed(PassThroughCategory::ScsiStatus, {}, 0x08)),
              "Sense: none, SCSI status 08h\r\n");
    // Sense kept by a backend for a request that failed in transport is shown too.
    platform::PassThroughResult lost =
        Completed(PassThroughCategory::TransportError, Fixed(0x70, 0x0B, 0x47, 0x00));
    // callOk false does not hide sense that was kept.
    lost.callOk = false;
    EXPECT_EQ(SenseLogLine(lost), "Sense: key Bh ASC 47h ASCQ 00h (ABORTED COMMAND)\r\n");
}

TEST(SenseLogLineTest, NothingForGoodOrForAFailureWithoutSense) {
    using platform::PassThroughCategory;
    // A good result produces no line at all.
    EXPECT_EQ(SenseLogLine(Completed(PassThroughCategory::Good, {}, 0x00)), "");
    platform::PassThroughResult gone;
    // A default result holds no sense, so it also gives an empty line.
    gone.category = PassThroughCategory::TransportError;
    EXPECT_EQ(SenseLogLine(gone), "");
    // A length beyond the kept bytes is never read past them.
    platform::PassThroughResult overlong =
        Completed(PassThroughCategory::Sense, Fixed(0x70, 3, 0x11, 0));
    overlong.senseLength = 255;
    // The same line as for length 18, so the excess length adds nothing.
    EXPECT_EQ(SenseLogLine(overlong),
              "Sense: key 3h ASC 11h ASCQ 00h (MEDIUM ERROR, UNRECOVERED READ ERROR)\r\n");
}

}  // namespace
}  // namespace kv
