/*
 * Keeps the identity record in step with the settings. MakeIdentityRecord takes the next numbers
 * from a SettingsBlock and the reuse entries not yet handed out. FormatIdentityRecord writes them
 * as CR LF "key=value" lines after a header and ends with a CRC-32 of every byte before the check
 * line. ParseIdentityRecord accepts only that exact shape with a matching check.
 * ApplyIdentityRecord copies the values back only where the settings file still holds what the
 * record saw. Reading caps the file size before parsing; writing formats first and then replaces
 * the file atomically.
 */
#include "run/identity_record.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/file_system.h"

namespace kv {
namespace {

constexpr char kHeader[] = "[IdentityRecord]";
constexpr char kFileSerialKey[] = "SettingsSerialNum";
constexpr char kFileUidKey[] = "SettingsUID";
constexpr char kSerialKey[] = "SerialNum";
constexpr char kUidKey[] = "UID";
constexpr char kReuseKey[] = "Reuse";
constexpr char kCheckKey[] = "Check";
// Each capacity is one less than its field, leaving room for the terminator. A value that passes
// the format or the parse therefore goes through PutField without being cut.
constexpr std::size_t kSerialCapacity = sizeof(SettingsBlock{}.SerialNum) - 1;
constexpr std::size_t kUidCapacity = sizeof(SettingsBlock{}.UID) - 1;
constexpr std::size_t kReuseCapacity = sizeof(ReuseSnList{}.Numbers[0]) - 1;
// A record is a few lines; anything much longer is no record of ours.
constexpr std::size_t kMaxRecordBytes = 8192;

// Reads at most N characters, because a field may lack its terminator.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

template <std::size_t N>
void PutField(char (&field)[N], const std::string& text) {
    // Longer text is cut to N-1 characters, and the zero fill guarantees a terminator after it.
    const std::size_t length = std::min(text.size(), N - 1);
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), length);
}

bool HoldsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string CheckText(std::string_view bytes) {
    // A zero-length crc32 call gives zlib's starting value. The result is printed as 8 uppercase
    // hex digits.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    char text[16];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(crc));
    return text;
}

// One "key=value" line into `out`; false (with `reason`) when it cannot be kept.
bool AddLine(std::string& out, const char* key, std::string_view value, std::size_t capacity,
             std::string& reason) {
    // A line break would split the value across lines, and the parser would refuse the record or
    // misread it.
    if (HoldsLineBreak(value)) {
        reason = std::string("the value of ") + key + " holds a line break";
        return false;
    }
    if (value.size() > capacity) {
        reason = std::string("the value of ") + key + " is longer than " +
                 std::to_string(capacity) + " characters";
        return false;
    }
    out.append(key).append("=").append(value).append("\r\n");
    return true;
}

}  // namespace

IdentityRecord MakeIdentityRecord(const SettingsBlock& block, const ReuseSnList& list,
                                  const std::string& fileSerialNum, const std::string& fileUid) {
    IdentityRecord record;
    record.fileSerialNum = fileSerialNum;
    record.fileUid = fileUid;
    record.serialNum = FieldText(block.SerialNum);
    record.uid = FieldText(block.UID);
    // Count is clamped to 0..kMaxPorts and a negative NextIndex counts as 0. With Count 5 and
    // NextIndex 3, only entries 3 and 4 are kept.
    const int count = std::clamp(list.Count, 0, kMaxPorts);
    for (int k = std::max(list.NextIndex, 0); k < count; ++k) {
        const std::string number = FieldText(list.Numbers[k]);
        // Empty entries are dropped, matching the parser, which refuses an empty reuse number.
        if (!number.empty() && !HoldsLineBreak(number))
            record.reuse.push_back(number);
    }
    return record;
}

void ApplyIdentityRecord(const IdentityRecord& record, SettingsBlock& block, ReuseSnList& list) {
    // Suppose the record holds fileSerialNum "A100" and serialNum "A105". A settings file still
    // reading "A100" becomes "A105". One edited to "B001" after the record was written keeps
    // "B001".
    if (FieldText(block.SerialNum) == record.fileSerialNum)
        PutField(block.SerialNum, record.serialNum);
    if (FieldText(block.UID) == record.fileUid)
        PutField(block.UID, record.uid);
    // The list is reset, then filled from its first slot. Numbers beyond kMaxPorts are dropped.
    list = ReuseSnList{};
    for (const std::string& number : record.reuse) {
        if (list.Count >= kMaxPorts)
            break;
        PutField(list.Numbers[list.Count], number);
        ++list.Count;
    }
}

bool FormatIdentityRecord(const IdentityRecord& record, std::string& text, std::string& reason) {
    std::string out = std::string(kHeader) + "\r\n";
    if (!AddLine(out, kFileSerialKey, record.fileSerialNum, kSerialCapacity, reason) ||
        !AddLine(out, kFileUidKey, record.fileUid, kUidCapacity, reason) ||
        !AddLine(out, kSerialKey, record.serialNum, kSerialCapacity, reason) ||
        !AddLine(out, kUidKey, record.uid, kUidCapacity, reason)) {
        return false;
    }
    // The reuse count is checked after the four numbers and before any reuse line is added.
    if (record.reuse.size() > static_cast<std::size_t>(kMaxPorts)) {
        reason = "the reuse list holds more than " + std::to_string(kMaxPorts) + " numbers";
        return false;
    }
    for (const std::string& number : record.reuse) {
        if (!AddLine(out, kReuseKey, number, kReuseCapacity, reason))
            return false;
    }
    // The check covers every byte before the check line, the header included, which is exactly
    // what the parser recomputes.
    const std::string check = CheckText(out);
    out.append(kCheckKey).append("=").append(check).append("\r\n");
    text = std::move(out);
    return true;
}

bool ParseIdentityRecord(std::string_view text, IdentityRecord& record, std::string& reason) {
    IdentityRecord parsed;
    // The four flags follow the order of slots[] below. Reuse lines have no flag, because they may
    // be absent.
    bool seen[4] = {};
    std::size_t at = 0;
    int lineNumber = 0;
    auto refuse = [&](const std::string& why) {
        reason = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    while (at < text.size()) {
        // Every line must end in CR LF. Input whose last line lacks it is taken as cut.
        const std::size_t end = text.find("\r\n", at);
        ++lineNumber;
        if (end == std::string_view::npos)
            return refuse("the line does not end (the record is cut)");
        const std::string_view line = text.substr(at, end - at);
        // lineStart marks where a check line begins, so the CRC is taken over the bytes before it.
        const std::size_t lineStart = at;
        at = end + 2;
        if (lineNumber == 1) {
            if (line != kHeader)
                return refuse("the record does not start with " + std::string(kHeader));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return refuse("no \"=\" in the line");
        const std::string_view key = line.substr(0, equals);
        const std::string value(line.substr(equals + 1));
        if (key == kCheckKey) {
            if (value != CheckText(text.substr(0, lineStart)))
                return refuse("the check does not match the record (the record is damaged)");
            // The check must be the last line, so any bytes after it are refused.
            if (at != text.size())
                return refuse("lines follow the check");
            // All four numbers are required; a record with no reuse lines is still whole.
            for (const bool s : seen) {
                if (!s)
                    return refuse("a number of the record is missing");
            }
            // The caller's record is assigned only here, so a refused text leaves it untouched.
            record = std::move(parsed);
            return true;
        }
        struct Slot {
            const char* key;
            std::string* value;
            std::size_t capacity;
        };
        const Slot slots[] = {{kFileSerialKey, &parsed.fileSerialNum, kSerialCapacity},
                              {kFileUidKey, &parsed.fileUid, kUidCapacity},
                              {kSerialKey, &parsed.serialNum, kSerialCapacity},
                              {kUidKey, &parsed.uid, kUidCapacity}};
        bool known = false;
        // Slot keys are distinct, so at most one iteration matches.
        for (std::size_t i = 0; i < std::size(slots); ++i) {
            if (key != slots[i].key)
                continue;
            if (seen[i])
                return refuse(std::string(slots[i].key) + " appears twice");
            if (value.size() > slots[i].capacity)
                return refuse(std::string(slots[i].key) + " is too long");
            *slots[i].value = value;
            seen[i] = known = true;
        }
        if (key == kReuseKey) {
            if (value.size() > kReuseCapacity || value.empty())
                return refuse("a reuse number is empty or too long");
            if (parsed.reuse.size() >= static_cast<std::size_t>(kMaxPorts))
                return refuse("more than " + std::to_string(kMaxPorts) + " reuse numbers");
            parsed.reuse.push_back(value);
            known = true;
        }
        if (!known)
            return refuse("unknown key " + std::string(key));
    }
    // The input ended without a check line; this includes empty input. The line number is advanced
    // to point at the missing line.
    ++lineNumber;
    return refuse("the check line is missing (the record is cut)");
}

IdentityRecordRead ReadIdentityRecord(const std::string& path, IdentityRecord& record) {
    IdentityRecordRead result;
    std::string bytes;
    // Reading one byte past the cap lets an over-long file be told apart from one of exactly
    // kMaxRecordBytes.
    const platform::FileRead read = platform::ReadWholeFile(path, bytes, kMaxRecordBytes + 1);
    if (read.missing) {
        result.missing = true;
        return result;
    }
    if (!read.ok) {
        result.reason = "the file cannot be read: " + read.reason;
        return result;
    }
    if (bytes.size() > kMaxRecordBytes) {
        result.reason = "the file is longer than a record";
        return result;
    }
    result.ok = ParseIdentityRecord(bytes, record, result.reason);
    return result;
}

bool WriteIdentityRecord(const std::string& path, const IdentityRecord& record,
                         std::string& error) {
    std::string text;
    std::string reason;
    // Format errors come out before the file is touched, so a record that cannot be formatted
    // never replaces the existing one.
    if (!FormatIdentityRecord(record, text, reason)) {
        error = path + ": " + reason;
        return false;
    }
    return platform::ReplaceFileAtomically(path, text, error);
}

}  // namespace kv
