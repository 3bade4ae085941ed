// The station's identity record: read back at every settings load, written
// before a run hands numbers out.
#include <cstring>

#include "platform/paths.h"
#include "station/station.h"

namespace kv {
namespace {

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace

std::string Station::IdentityRecordPath() const {
    return platform::ResolveInFolder(folder(), kIdentityRecordFile);
}

// Only the station folder's own settings file counts: it is the file every
// start loads, so its values are the ones the record must win over. A save
// to another file ("Save INI", a custom file) leaves it as it was.
void Station::NoteSettingsFileNumbers(const std::string& path, const SettingsBlock& block) {
    if (platform::ResolveInFolder(folder(), path) !=
        platform::ResolveInFolder(folder(), kSettingsFileName)) {
        return;
    }
    fileSerialNum_ = FieldText(block.SerialNum);
    fileUid_ = FieldText(block.UID);
}

bool Station::TakeIdentityRecord(const std::string& path, config::Settings& loaded) {
    NoteSettingsFileNumbers(path, loaded.block);
    const std::string recordPath = IdentityRecordPath();
    IdentityRecord record;
    const IdentityRecordRead read = ReadIdentityRecord(recordPath, record);
    if (read.missing) {
        recorded_.reset();
        return true;
    }
    if (!read.ok) {
        // Starting without it could hand out numbers that drives already carry.
        ui_.ShowMessage("The identity record " + recordPath + " cannot be used: " + read.reason +
                            ".\nThe station does not start, so that no serial number is given "
                            "twice.\n",
                        "Error", MessageIcon::Error);
        return false;
    }
    ApplyIdentityRecord(record, loaded.block, ap.ReuseSn);
    recorded_ = record;
    return true;
}

std::optional<OperatorMessage> Station::RecordIdentityNumbers() {
    const IdentityRecord record =
        MakeIdentityRecord(settings.block, ap.ReuseSn, fileSerialNum_, fileUid_);
    if (recorded_ && *recorded_ == record)
        return std::nullopt;
    std::string error;
    if (!WriteIdentityRecord(IdentityRecordPath(), record, error)) {
        return OperatorMessage{"The serial numbers cannot be recorded: " + error + ".\n",
                               kErrorCaption, OperatorIcon::Error};
    }
    recorded_ = record;
    return std::nullopt;
}

}  // namespace kv
