// The station: everything both front ends drive. One instance per program run.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config/settings_keys.h"
#include "config/settings_text.h"
#include "device/device_context.h"
#include "model/app_state.h"
#include "model/operator_message.h"
#include "model/port_error_buffer.h"
#include "model/port_record.h"
#include "platform/instance_lock.h"
#include "procedure/flash_parts_list.h"
#include "run/identity_record.h"
#include "run/port_status.h"
#include "run/result_log.h"
#include "station/access_levels.h"
#include "station/control_state.h"
#include "station/station_ui.h"

namespace kv {

inline constexpr char kSettingsFileName[] = "REVODEDE.ini";
inline constexpr char kInstanceLockName[] = "KVMP";

class Station {
  public:
    // A station on `backend` whose folder (settings, images, logs, the
    // debug log and dumps) is `folder`.
    Station(StationUi& ui, platform::Platform& backend, const std::string& folder);
    // The same on the process's backend and station folder, as a front end
    // configured them.
    explicit Station(StationUi& ui);

    // Program start up to the loaded settings: the single-instance lock, the
    // settings file, then the network-drive check; the daily log's name and
    // index are chosen here and kept for the station's life. False when the station refuses to
    // start (a message has been shown unless a second instance was refused, which ends silently).
    bool Start();
    bool refusedAsSecondInstance() const { return secondInstance_; }
    // The program's folder lies on a network drive and "EnCheckToolOnRemoteDisk"
    // is on: the start ended without a message.
    bool refusedOnNetworkDrive() const { return onNetworkDrive_; }

    // The window-ready flag: set at start and cleared when the diagnostic
    // program image ("GDP.bin") is missing, empty or carries no version. While
    // it is clear, START stays disabled and a press of it does nothing.
    bool windowReady() const { return windowReady_; }
    // Checks the program images in the station folder, shows what is wrong
    // with them and sets the window-ready flag; true when they are sound.
    bool CheckProgramImages();

    // The load sequence of a settings file; false when the start must end.
    bool LoadSettingsFile(const std::string& path);
    // Resolves the name in the station folder and writes the saved keys; the
    // caller has run ControlsToSettings. False when nothing was written.
    bool SaveSettingsFile(const std::string& name);
    // The "Load INI" and "Save INI" buttons.
    void LoadIniClick();
    void SaveIniClick();
    bool saveIniEnabled() const { return settingsLockOpen; }

    // The settings lock and the two hidden modes.
    LockView ApplySettingsLock() const;
    LockView LockButtonClick();                       // `SpeedButton8`
    void EnterSpecialModeGesture(bool modifierHeld);  // the hidden shapes
    void GodModeHotKey(int id);

    // What the station does when it closes: controls to settings, the exit
    // saves of the settings file and the yield counters.
    void Close();

    // At start: a run the last station process left half on record (its
    // journal is still there) is completed, and a daily-log row a crash cut
    // off is ended. False, with a message, when the record cannot be
    // completed; the station then does not start.
    bool CompleteRunRecords();

    // The yield counters in `LogDir` + "ZOVID.log".
    void LoadYieldCounters();
    bool SaveYieldCounters();

    // Records "SerialNum", "UID" and the reuse list as held now in the
    // station folder's identity record (see run/identity_record.h), before
    // any drive receives one of them; the message names the file and the
    // reason when the record cannot be written. A record that already holds
    // these numbers is not written again.
    std::optional<OperatorMessage> RecordIdentityNumbers();
    std::string IdentityRecordPath() const;

    // Every setting as held, "[section]" and "key=value" lines in save order.
    std::string DescribeSettings() const;

    StationUi& ui() { return ui_; }
    // The station folder, with its trailing separator.
    const std::string& folder() const { return device.folder(); }

    // The station's state below the front end: its backend, port devices
    // and drives, bus mode, debug switches and folder. Handed to every
    // procedure; nothing of it is process-wide.
    DeviceContext device;
    // Where the single-instance lock "KVMP" lives: the process's lock folder
    // unless a front end that runs several stations names one per station.
    std::string lockFolder;
    config::Settings settings;
    config::SettingsText settingsText;
    ControlState controls;
    FlashPartsList flashParts;
    AP_GOLBAL ap;
    PortRecord ports[kMaxPorts];
    PortView views[kMaxPorts];
    std::string currentSettingsFile;
    std::string logFolder;  // with a trailing separator
    // The daily log every run of this station appends to: its folder, the
    // day the station started and an index that only grows.
    DailyLog dailyLog;
    // Each port's failure details of its last run, by failure code; kept
    // after the run so that a port's failure can be explained later.
    PortErrorBuffer portErrors;
    std::string crcLabel;
    bool settingsLockOpen = true;
    int godModeState = 0;                 // kGodModeOn once the three hot keys came in order
    bool useDefaultSysName = false;       // "SYS_S.bin" confirmed on entering special mode
    bool firmwareOptionsEnabled = false;  // the "F/W Setting" options, editable in special mode

  private:
    void EnterSpecialMode();
    // The identity record read into settings just loaded from `path`; false
    // (with a message) when an existing record cannot be used.
    bool TakeIdentityRecord(const std::string& path, config::Settings& loaded);
    // Notes the numbers the station folder's "REVODEDE.ini" holds after a
    // load or a save of `path` (nothing for another file).
    void NoteSettingsFileNumbers(const std::string& path, const SettingsBlock& block);

    StationUi& ui_;
    std::unique_ptr<platform::InstanceLock> instanceLock_;
    // Held while the station runs, so that `init` refuses its folder.
    std::unique_ptr<platform::InstanceLock> folderLock_;
    bool secondInstance_ = false;
    bool windowReady_ = true;
    bool onNetworkDrive_ = false;
    // "SerialNum" and "UID" as the station's settings file holds them, and
    // the identity record as last read or written.
    std::string fileSerialNum_;
    std::string fileUid_;
    std::optional<IdentityRecord> recorded_;
};

// "CRC32: %X" of the bytes of the file as stored; empty when it cannot be read.
std::string SettingsCrcLabel(const std::string& path);

}  // namespace kv
