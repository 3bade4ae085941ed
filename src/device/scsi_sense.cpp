/*
 * Decodes the sense data returned with a failed SCSI request and turns it into one debug-log line.
 * DecodeSense masks the response code and passes the buffer to the fixed-format or the
 * descriptor-format decoder, and each decoder reads only bytes below the given length.
 * SenseKeyName and AdditionalSenseName map the decoded codes to text. SenseLogLine first clamps
 * the sense length to both the reported count and the buffer size, then joins the codes and names
 * into one line ending in CR LF.
 */
#include "device/scsi_sense.h"

#include <algorithm>
#include <cstdio>

namespace kv {
namespace {

constexpr std::uint8_t kFixedCurrent = 0x70;
constexpr std::uint8_t kFixedDeferred = 0x71;
constexpr std::uint8_t kDescriptorCurrent = 0x72;
constexpr std::uint8_t kDescriptorDeferred = 0x73;

// Fixed format: key at 2, additional length at 7, ASC and ASCQ at 12 and 13.
constexpr std::size_t kFixedKeyAt = 2;
constexpr std::size_t kFixedLengthAt = 7;
constexpr std::size_t kFixedAscAt = 12;
constexpr std::size_t kFixedAscqAt = 13;
// Descriptor format: key, ASC and ASCQ at 1..3, additional length at 7,
// descriptors from 8.
constexpr std::size_t kDescriptorHeader = 8;
// Descriptor type matched during the descriptor walk; the two offsets below count from the
// descriptor's own first byte, not from the start of the buffer.
constexpr std::uint8_t kAtaStatusReturn = 0x09;
constexpr std::size_t kAtaErrorAt = 3;    // within the ATA status return descriptor
constexpr std::size_t kAtaStatusAt = 13;  // likewise

struct AdditionalName {
    std::uint8_t asc;
    std::uint8_t ascq;
    const char* name;
};

// Searched linearly by the exact ASC/ASCQ pair; a pair not listed has no name, and the log line
// then shows only the key name.
constexpr AdditionalName kAdditionalNames[] = {
    {0x00, 0x00, "NO ADDITIONAL SENSE INFORMATION"},
    {0x00, 0x1D, "ATA PASS-THROUGH INFORMATION AVAILABLE"},
    {0x04, 0x00, "LOGICAL UNIT NOT READY"},
    {0x04, 0x01, "LOGICAL UNIT BECOMING READY"},
    {0x04, 0x02, "LOGICAL UNIT NOT READY, INITIALIZING COMMAND REQUIRED"},
    {0x0C, 0x00, "WRITE ERROR"},
    {0x11, 0x00, "UNRECOVERED READ ERROR"},
    {0x11, 0x04, "UNRECOVERED READ ERROR, AUTO REALLOCATE FAILED"},
    {0x20, 0x00, "INVALID COMMAND OPERATION CODE"},
    {0x21, 0x00, "LOGICAL BLOCK ADDRESS OUT OF RANGE"},
    {0x24, 0x00, "INVALID FIELD IN CDB"},
    {0x25, 0x00, "LOGICAL UNIT NOT SUPPORTED"},
    {0x28, 0x00, "NOT READY TO READY CHANGE, MEDIUM MAY HAVE CHANGED"},
    {0x29, 0x00, "POWER ON, RESET, OR BUS DEVICE RESET OCCURRED"},
    {0x3A, 0x00, "MEDIUM NOT PRESENT"},
    {0x44, 0x00, "INTERNAL TARGET FAILURE"},
};

void DecodeFixed(const std::uint8_t* sense, std::size_t length, SenseCodes& codes) {
    // The caller has already checked that byte 2 lies inside the buffer. The length test comes
    // first so that byte 7 is only read when the buffer reaches byte 13. The sense ends at 8 plus
    // the additional length, so an additional length of 10 gives 18 > 13 and the codes count,
    // while 5 gives 13 and they do not.
    codes.key = sense[kFixedKeyAt] & 0x0F;
    // ASC and ASCQ count only when both the buffer and the additional length reach them.
    if (length > kFixedAscqAt && kFixedLengthAt + 1 + sense[kFixedLengthAt] > kFixedAscqAt) {
        codes.hasAdditional = true;
        codes.asc = sense[kFixedAscAt];
        codes.ascq = sense[kFixedAscqAt];
    }
}

void DecodeDescriptors(const std::uint8_t* sense, std::size_t length, SenseCodes& codes) {
    // DecodeSense guarantees at least 2 bytes, so byte 1 is readable; ASC and ASCQ at bytes 2 and
    // 3 need a length of 4.
    codes.key = sense[1] & 0x0F;
    if (length >= 4) {
        codes.hasAdditional = true;
        codes.asc = sense[2];
        codes.ascq = sense[3];
    }
    if (length <= kDescriptorHeader) {
        return;
    }
    // The walk stops at whichever comes first, the buffer or the declared sense length. Byte 7 is
    // read only here, after the check that the length is above 8.
    const std::size_t end =
        std::min<std::size_t>(length, kDescriptorHeader + sense[kFixedLengthAt]);
    std::size_t at = kDescriptorHeader;
    // The test keeps each descriptor's length byte inside range, and each step adds at least 2, so
    // the loop ends. The first ATA status return descriptor wins. For example, one at offset 8
    // with length byte 12 has size 14, its status byte is at 21, and it is taken only if end is
    // above 21.
    while (at + 1 < end) {
        const std::uint8_t type = sense[at];
        const std::size_t size = static_cast<std::size_t>(sense[at + 1]) + 2;
        if (type == kAtaStatusReturn && size > kAtaStatusAt && at + kAtaStatusAt < end) {
            codes.hasAta = true;
            codes.ataError = sense[at + kAtaErrorAt];
            codes.ataStatus = sense[at + kAtaStatusAt];
            return;
        }
        at += size;
    }
}

// Formats with up to three unsigned values; a format that uses fewer simply ignores the rest.
// Output longer than 95 characters is cut off by snprintf.
std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

std::optional<SenseCodes> DecodeSense(const std::uint8_t* sense, std::size_t length) {
    // Two bytes are the least either format needs to hold a key; fixed format needs a third byte,
    // which is checked below.
    if (sense == nullptr || length < 2) {
        return std::nullopt;
    }
    SenseCodes codes;
    // Bit 7 is dropped, so a fixed-format buffer starting with F0h still decodes as 70h.
    codes.responseCode = sense[0] & 0x7F;
    switch (codes.responseCode) {
        case kFixedCurrent:
        case kFixedDeferred:
            if (length <= kFixedKeyAt) {
                return std::nullopt;
            }
            DecodeFixed(sense, length, codes);
            return codes;
        case kDescriptorCurrent:
        case kDescriptorDeferred:
            DecodeDescriptors(sense, length, codes);
            return codes;
        default:
            return std::nullopt;
    }
}

const char* SenseKeyName(std::uint8_t key) {
    static constexpr const char* kNames[16] = {
        "NO SENSE",       "RECOVERED ERROR", "NOT READY",      "MEDIUM ERROR",
        "HARDWARE ERROR", "ILLEGAL REQUEST", "UNIT ATTENTION", "DATA PROTECT",
        "BLANK CHECK",    "VENDOR SPECIFIC", "COPY ABORTED",   "ABORTED COMMAND",
        "RESERVED",       "VOLUME OVERFLOW", "MISCOMPARE",     "COMPLETED"};
    // The mask keeps any byte inside the 16-entry table.
    return kNames[key & 0x0F];
}

const char* AdditionalSenseName(std::uint8_t asc, std::uint8_t ascq) {
    for (const AdditionalName& entry : kAdditionalNames) {
        if (entry.asc == asc && entry.ascq == ascq) {
            return entry.name;
        }
    }
    return nullptr;
}

std::string SenseLogLine(const platform::PassThroughResult& result) {
    const std::size_t length = std::min<std::size_t>(result.senseLength, result.sense.size());
    // Without sense bytes, only a request whose category is ScsiStatus produces a line, and it
    // shows just the status; every other case logs nothing.
    if (length == 0) {
        if (result.category == platform::PassThroughCategory::ScsiStatus) {
            return Format("Sense: none, SCSI status %02Xh\r\n", result.scsiStatus);
        }
        return "";
    }
    const std::optional<SenseCodes> codes = DecodeSense(result.sense.data(), length);
    if (!codes) {
        return Format("Sense: not decodable, %u bytes starting %02Xh\r\n",
                      static_cast<unsigned>(length), result.sense[0]);
    }
    std::string line = Format("Sense: key %Xh", codes->key);
    // For example, key 3h with ASC 11h/ASCQ 00h gives "MEDIUM ERROR, UNRECOVERED READ ERROR"; an
    // unlisted pair leaves only "MEDIUM ERROR".
    std::string names = SenseKeyName(codes->key);
    if (codes->hasAdditional) {
        line += Format(" ASC %02Xh ASCQ %02Xh", codes->asc, codes->ascq);
        if (const char* name = AdditionalSenseName(codes->asc, codes->ascq)) {
            names += ", ";
            names += name;
        }
    }
    line += " (" + names + ")";
    if (codes->hasAta) {
        line += Format(", ATA status %02Xh error %02Xh", codes->ataStatus, codes->ataError);
    }
    return line + "\r\n";
}

}  // namespace kv
