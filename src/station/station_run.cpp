/*
 * Hosts one press of START on the real device. Begin() creates a StartPress, and Tick(), called
 * from the front end's loop, advances it and copies its state until it ends. The press calls back
 * through the host interfaces: PanelHooks forward panel changes to the RunView, Tables route
 * table-mode transfers to the flash procedures, and the other overrides read drives, show messages
 * or hand out procedures. The flash configuration is chosen at construction and again at
 * PrepareRun. WorkerActivity and WaitForActivity form a flag-and-condition-variable wake-up
 * between the workers and an idle front end.
 */
#include "station/station_run.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "device/ata_commands.h"
#include "device/debug_log.h"
#include "device/enum_usb_device.h"
#include "device/loader_mode.h"
#include "device/port_device.h"
#include "firmware/firmware_files.h"
#include "flash/defect_table_io.h"
#include "flash/flash_scan.h"
#include "flash/later_table.h"
#include "flash/system_check.h"
#include "platform/paths.h"
#include "procedure/flash_scan_stores.h"
#include "run/check_list.h"
#include "run/worker_hooks.h"
#include "station/side_tools.h"

namespace kv {

namespace {}  // namespace

void SelectRunFirmware(Station& station) {
    FirmwareSelectionInput input;
    input.ProgramFolder = station.folder();
    input.Sata = station.controls.sataImage;
    input.Usb = station.controls.usbImage;
    input.SpecialMode = station.ap.SpecialMode != 0;
    const FirmwareSelection selection = SelectFirmwareFiles(input);
    // snprintf with the field's size truncates an over-long name and always ends it with a
    // terminator.
    std::snprintf(station.ap.SataBinName, sizeof station.ap.SataBinName, "%s",
                  selection.SataBinName.c_str());
    std::snprintf(station.ap.UsbBinName, sizeof station.ap.UsbBinName, "%s",
                  selection.UsbBinName.c_str());
    // The format code follows the SATA image when the SATA box is ticked, otherwise the USB image.
    const SystemFirmwareInfo& info = input.Sata ? selection.Sata : selection.Usb;
    std::snprintf(station.ap.FormatCodeText, sizeof station.ap.FormatCodeText, "%s",
                  info.FormatCode.c_str());
    for (const OperatorMessage& m : selection.Messages) {
        station.ui().ShowMessage(m.text, m.caption, MessageIconOf(m.icon));
    }
}

// The workers' panel changes go to the front end's view.
class StationRun::PanelHooks final : public WorkerHooks {
  public:
    PanelHooks(RunView& view, StationUi& ui) : view_(view), ui_(ui) {}
    void SetCaption(int port, const std::string& caption) override {
        view_.PortCaption(port, caption);
    }
    void SetColour(int port, PanelColour colour) override { view_.PortColour(port, colour); }
    void SetGauge(int port, int value) override { view_.PortGauge(port, value); }
    // The second gauge and the watchdog calls are accepted and dropped: this host shows neither.
    void SetSecondGauge(int, int) override {}
    void ShowSerial(int port, const std::string& serial, const std::string& wwn) override {
        view_.PortSerial(port, serial, wwn);
    }
    void ShowProgress(int port, const std::string& line) override {
        ui_.ShowPortProgress(port, line);
    }
    void ArmWatchdog(int, std::int64_t) override {}
    void StopWatchdog(int) override {}

  private:
    RunView& view_;
    StationUi& ui_;
};

// The table transfers of table mode on the station's flash procedures.
class StationRun::Tables final : public TableDrive {
  public:
    // One zero-filled buffer of kWorkBufferSize bytes, reused by every transfer through Work().
    explicit Tables(StationRun& run) : run_(run), buffer_(new std::uint8_t[kWorkBufferSize]()) {}
    bool FlashModuleTest(int port) override {
        return kv::FlashModuleTest(Drive(port), Work(), Context());
    }
    bool GetCodeBlocks(int port) override {
        return kv::GetCodeBlocks(Drive(port), Work(), Context());
    }
    bool GetDefectTable(int port, const std::string& path, int formatCode) override {
        return kv::GetDefectTable(Drive(port), Work(), Context(), path, formatCode);
    }
    bool PutDefectTable(int port, const std::string& path, int formatCode) override {
        return kv::PutDefectTable(Drive(port), Work(), Context(), path, formatCode);
    }
    int CheckDefectTable(int port) override {
        // The presence check needs only the drive and the run's flash configuration, no buffer or
        // context.
        return DefectTablePresence(Drive(port), run_.flash_);
    }
    bool GetLaterTable(int port, const std::string& path, int formatCode) override {
        return kv::GetLaterTable(Drive(port), Work(), Context(), path, formatCode);
    }
    // The format code is ignored here; the later table is written without it.
    bool PutLaterTable(int port, const std::string& path, int /*formatCode*/) override {
        return kv::PutLaterTable(Drive(port), Work(), Context(), path);
    }
    void Wait(int ms) override { run_.station_.device.backend().clock().SleepMs(ms); }
    // Kept so tableOutcome() can report it after the press; Begin() clears it.
    void Finished(const TableModeOutcome& outcome) override { run_.tableOutcome_ = outcome; }
    std::string TableFault(int port) override { return FlashStoresOf(Drive(port)).TableFault; }

  private:
    std::span<std::uint8_t> Work() { return {buffer_.get(), kWorkBufferSize}; }
    PortDrive& Drive(int port) { return run_.station_.device.Drive(port); }
    // Built anew on each call, so a transfer sees the current flash_ and settings.
    ProcedureContext Context() const {
        return ProcedureContext{run_.flash_, run_.station_.settings.block,
                                run_.station_.settings.process, run_.station_.folder()};
    }
    StationRun& run_;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

StationRun::StationRun(Station& station, DiscoverySession& session, RunView& view)
    : station_(station),
      session_(session),
      view_(view),
      panel_(std::make_unique<PanelHooks>(view, station.ui())),
      tables_(std::make_unique<Tables>(*this)) {
    // The flash configuration is picked from the settings as they stand now; PrepareRun picks it
    // again.
    SelectFlash();
}

StationRun::~StationRun() = default;

void StationRun::SelectFlash() {
    flash_ = ChangeGlobalParameter(station_.flashParts, station_.settings.block,
                                   station_.settings.process)
                 .Config;
}

void StationRun::Begin(const RunControls& controls) {
    // A press still going on is neither replaced nor reset.
    if (press_ != nullptr)
        return;
    stopRequested_ = false;
    state_ = StartState{};
    // Stop flag, state and table outcome are cleared so nothing from the last press carries into
    // this one.
    tableOutcome_.reset();
    press_ = std::make_unique<StartPress>(station_, controls, *this, station_.dailyLog,
                                          station_.portErrors);
}

bool StationRun::Tick() {
    if (press_ == nullptr)
        return false;
    const bool goesOn = press_->Tick();
    // Copied on every tick, so state() still holds the final result after the press is released.
    state_ = press_->state();
    if (!goesOn) {
        // Releasing the press ends it; press_ is the last member, so it goes before what its
        // workers use.
        press_.reset();
    } else if (!press_->WorkersRunning()) {
        // The press moved on by itself (checks, a repetition's end): the next
        // tick has work at once.
        WorkerActivity();
    }
    return goesOn;
}

void StationRun::Stop() {
    stopRequested_ = true;
    WorkerActivity();
}

void StationRun::WorkerActivity() {
    {
        // The flag is set under the mutex and the notify comes after the lock is released. A wait
        // that starts later still sees the flag through its predicate.
        std::lock_guard<std::mutex> lock(activityMutex_);
        activity_ = true;
    }
    activityChanged_.notify_all();
}

void StationRun::WaitForActivity(int maxMs) {
    std::unique_lock<std::mutex> lock(activityMutex_);
    // Returns at once if activity_ is already set. The flag is cleared whether woken or timed out,
    // so two WorkerActivity calls before one wait give a single return.
    activityChanged_.wait_for(lock, std::chrono::milliseconds(maxMs), [this] { return activity_; });
    activity_ = false;
}

void StationRun::UseFirmwareFiles(const std::vector<FirmwareFileEntry>& files) {
    files_ = files;
    // The model code comes from the SATA file; with the "SATA" box unticked
    // there is none, and no file is read for it.
    modelCode_.clear();
    // An empty SATA name (the box unticked) leaves modelCode_ empty.
    if (station_.ap.SataBinName[0] != '\0')
        modelCode_ = ReadSystemFirmwareInfo(station_.folder() + station_.ap.SataBinName).ModelCode;
}

RunProcedureSetup StationRun::Setup() const {
    RunProcedureSetup setup;
    setup.flash = flash_;
    setup.settings = station_.settings.block;
    setup.process = station_.settings.process;
    setup.programFolder = station_.folder();
    setup.files = files_;
    setup.downloadOnly =
        DownloadOnlyRun(station_.ap.SpecialMode != 0, station_.settings.block.ItemEnabled);
    setup.modelCode = modelCode_;
    return setup;
}

void StationRun::ShowWaitPanel(bool shown) {
    view_.WaitPanel(shown);
}
void StationRun::ShowElapsedTime(const std::string& text) {
    view_.ElapsedTime(text);
}
void StationRun::ShowMessage(const OperatorMessage& message) {
    station_.ui().ShowMessage(message.text, message.caption, MessageIconOf(message.icon));
}
bool StationRun::TakeStopRequest() {
    // exchange(false) reads and clears the button flag in one step, before the view is asked, so a
    // Stop press is taken once even when the view also reports one.
    const bool byButton = stopRequested_.exchange(false);
    return view_.TakeStopRequest() || byButton;
}
void StationRun::ResetAndRescan() {
    kv::ResetAndRescan(session_);
}

bool StationRun::ReadDriveSerial(int port, std::string& serial) {
    std::uint8_t identify[512] = {};
    // Anything but one sector read counts as failure, and `serial` is left untouched.
    if (ATA_Identify(Drive(port), identify, 1) != 1)
        return false;
    serial.clear();
    // Identify words 10 to 19 carry the 20-character serial, each word high byte first. Word 10
    // therefore yields byte 21, then byte 20. Padding spaces are kept.
    for (int word = 10; word < 20; ++word) {
        serial.push_back(static_cast<char>(identify[2 * word + 1]));
        serial.push_back(static_cast<char>(identify[2 * word]));
    }
    return true;
}

void StationRun::PrepareRun(int connectedDrives) {
    station_.device.SetPresentPortCount(connectedDrives);
    SelectFlash();
    // Rebuilt with a fresh Setup after SelectFlash, so the procedures see this run's flash and
    // firmware files.
    procedures_ = std::make_unique<DeviceProcedures>(station_.device, Setup());
}

WorkerProcedures& StationRun::Procedures(int) {
    // Built on first use if PrepareRun has not run; every port shares this one object.
    if (!procedures_)
        procedures_ = std::make_unique<DeviceProcedures>(station_.device, Setup());
    return *procedures_;
}
TableDrive& StationRun::TableTransfers(int) {
    return *tables_;
}
WorkerHooks& StationRun::Panel() {
    return *panel_;
}

bool StationRun::IsSataPath(int port) {
    return Drive(port).Bus() == BusPath::SataPath;
}

bool StationRun::ReadSmartSector(int port, std::uint8_t (&sector)[512]) {
    // A buffer of its own for each call, separate from the one Tables uses.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kWorkBufferSize]());
    PortDrive& drive = Drive(port);
    // The SMART read happens only after vendor mode is entered; && skips it otherwise.
    return kv::EnterVendorMode(drive, buffer.get()) && ATA_SmartReadData(drive, sector, 1) == 1;
}

void StationRun::LogNote(const std::string& text) {
    OutputDbgMsg(station_.device, "%s", text.c_str());
}

void StationRun::CloseApplication() {
    view_.CloseApplication();
}
void StationRun::CaptureScreen(const std::string& path) {
    if (!view_.CaptureScreen(path)) {
        // A missing window is only logged; the run goes on.
        OutputDbgMsg(station_.device, "######### - no window to capture, image %s not written\r\n",
                     path.c_str());
    }
}

bool StationRun::IsLoaderMode(int port) {
    return kv::IsLoaderMode(Drive(port));
}
bool StationRun::ReadFirstSector(int port, std::uint8_t (&sector)[512]) {
    return ATA_ReadSectors(Drive(port), sector, 1, 0) == 1;
}
bool StationRun::ReadIdentify(int port, std::uint8_t (&identify)[512]) {
    return ATA_Identify(Drive(port), identify, 1) == 1;
}

void StationRun::EnableRunControls(bool enabled) {
    view_.RunControlsEnabled(enabled);
}
void StationRun::EnableStart(bool enabled) {
    view_.StartEnabled(enabled);
}
void StationRun::ShowBatchRound(const std::string& text, BatchPanel) {
    view_.BatchRound(text);
}
void StationRun::ShowBatchPanel(BatchPanel panel) {
    view_.BatchPanelColour(panel);
}

// The raw flash capacity the "Capacity" choice is compared with.
int StationRun::FlashCapacityGb() {
    return MaxIdemaCapacityGb(flash_);
}
int StationRun::FlashPagesPerBlock() {
    return flash_.PagesPerBlock;
}
const FlashConfig* StationRun::Flash() {
    return &flash_;
}
// The speed byte START read goes with the port's image values, where the
// identify-data patch of Download takes it.
void StationRun::SetSataSpeed(int port, std::uint8_t speed) {
    // Ports outside the valid range are ignored.
    if (IsPortIndex(port))
        FlashStoresOf(Drive(port)).Image.SataSpeed = speed;
}
void StationRun::DebugNote(const char* text) {
    OutputDbgMsg(station_.device, "%s", text);
}
PortDrive& StationRun::Drive(int port) {
    return station_.device.Drive(port);
}
void StationRun::Terminate() {
    view_.Terminate();
}

}  // namespace kv
