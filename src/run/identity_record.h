// The identity record: the numbers the station hands out next, kept in a
// small file of the station folder beside the settings file. It is replaced
// (written, flushed, renamed into place, folder synced) before any worker of
// a run starts, so that a killed station or a settings file that could not be
// saved never hands a serial number or a WWN/UID out a second time.
//
// The record holds the next "SerialNum" and "UID" after the run's
// assignments, the serial numbers of the reuse list that are still to be
// handed out, and the "SerialNum" and "UID" the settings file held when the
// record was written. At a load, a value of the settings file that still
// equals what the file held then is older than the record, and the record's
// value replaces it; a value the file holds otherwise was put there after the
// record (a save at the end of the run, an operator's edit) and stays.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/settings_block.h"
#include "model/app_state.h"

namespace kv {

inline constexpr char kIdentityRecordFile[] = "IdentityRecord.txt";

struct IdentityRecord {
    std::string fileSerialNum;       // "SerialNum" of the settings file when recorded
    std::string fileUid;             // "UID" of the settings file when recorded
    std::string serialNum;           // the next serial number
    std::string uid;                 // the next UID
    std::vector<std::string> reuse;  // reuse-list numbers not handed out yet, in order

    bool operator==(const IdentityRecord&) const = default;
};

// The record of the numbers held now: "SerialNum" and "UID" of `block`, the
// entries of `list` from its next index on (at most 50), and the values the
// settings file holds. A reuse number holding a line break cannot be kept in
// the record and is left out: it is then not reused, never given twice.
IdentityRecord MakeIdentityRecord(const SettingsBlock& block, const ReuseSnList& list,
                                  const std::string& fileSerialNum, const std::string& fileUid);

// After a settings file was read into `block`: each of "SerialNum" and "UID"
// that still equals the record's file value takes the record's next value;
// the reuse list becomes the record's, from its first entry.
void ApplyIdentityRecord(const IdentityRecord& record, SettingsBlock& block, ReuseSnList& list);

// The record as text (CR LF lines, ending in a CRC-32 check line). False, with
// `reason`, when a value holds a line break or does not fit its setting.
bool FormatIdentityRecord(const IdentityRecord& record, std::string& text, std::string& reason);
// Reads the text back; false, with `reason`, when it is not a whole record of
// this form (a line unknown or missing, a value too long, a wrong check).
bool ParseIdentityRecord(std::string_view text, IdentityRecord& record, std::string& reason);

struct IdentityRecordRead {
    bool ok = false;
    bool missing = false;  // no record yet: the settings file's values hold
    std::string reason;    // why an existing record was refused
};
IdentityRecordRead ReadIdentityRecord(const std::string& path, IdentityRecord& record);
// Replaces the record file in one step; `error` names the file and the reason.
bool WriteIdentityRecord(const std::string& path, const IdentityRecord& record, std::string& error);

}  // namespace kv
