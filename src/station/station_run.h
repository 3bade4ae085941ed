// A production run of the station on its real procedures: the START button's
// host, binding the run controller and the workers to the device, flash,
// firmware and disk procedures, discovery's re-scan and a front end's view.
// A front end presses START with Begin() and then calls Tick() from its own
// loop or timer until it returns false; every panel change reaches the view
// (and progress lines the station's StationUi) inside Tick(), on the front
// end's thread, in order per port.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "device/discovery_session.h"
#include "procedure/flash_config.h"
#include "run/table_mode.h"
#include "station/device_procedures.h"
#include "station/run_view.h"
#include "station/start_button.h"
#include "station/station.h"

namespace kv {

// The firmware files and the format code the "Bin File" boxes choose, into
// the station's state; their messages go to the front end.
void SelectRunFirmware(Station& station);

class StationRun final : public StartHost {
  public:
    StationRun(Station& station, DiscoverySession& session, RunView& view);
    ~StationRun() override;

    // One press of START on the ports discovery found; the press goes on
    // through Tick(). A press still going on is not replaced.
    void Begin(const RunControls& controls);
    // Advances the press; true while it goes on. Never blocks on the workers.
    bool Tick();
    // The stop button: the running ports are cut off at the next tick.
    void Stop();
    bool Running() const { return press_ != nullptr; }
    // For a front end with nothing else to do between ticks (the command
    // line): waits until a worker queued a panel event or returned, or until
    // `maxMs` of real time passed.
    void WaitForActivity(int maxMs);
    // The last press's repetitions and result.
    const StartState& state() const { return state_; }
    // How the last table transfer of the "RD" page ended; nothing when no
    // table mode ran.
    const std::optional<TableModeOutcome>& tableOutcome() const { return tableOutcome_; }

    // RunHost
    void ShowWaitPanel(bool shown) override;
    void ShowElapsedTime(const std::string& text) override;
    void ShowMessage(const OperatorMessage& message) override;
    bool TakeStopRequest() override;
    void WorkerActivity() override;
    void ResetAndRescan() override;
    bool ReadDriveSerial(int port, std::string& serial) override;
    void PrepareRun(int connectedDrives) override;
    WorkerProcedures& Procedures(int port) override;
    TableDrive& TableTransfers(int port) override;
    WorkerHooks& Panel() override;
    bool IsSataPath(int port) override;
    bool ReadSmartSector(int port, std::uint8_t (&sector)[512]) override;
    void LogNote(const std::string& text) override;
    void CloseApplication() override;
    void CaptureScreen(const std::string& path) override;
    // StartDriveProbe
    bool IsLoaderMode(int port) override;
    bool ReadFirstSector(int port, std::uint8_t (&sector)[512]) override;
    bool ReadIdentify(int port, std::uint8_t (&identify)[512]) override;
    void DebugNote(const char* text) override;
    // StartHost
    void EnableRunControls(bool enabled) override;
    void EnableStart(bool enabled) override;
    void ShowBatchRound(const std::string& text, BatchPanel panel) override;
    void ShowBatchPanel(BatchPanel panel) override;
    int FlashCapacityGb() override;
    int FlashPagesPerBlock() override;
    const FlashConfig* Flash() override;
    void SetSataSpeed(int port, std::uint8_t speed) override;
    void Terminate() override;
    void UseFirmwareFiles(const std::vector<FirmwareFileEntry>& files) override;

  private:
    class PanelHooks;
    class Tables;
    void SelectFlash();
    PortDrive& Drive(int port);
    RunProcedureSetup Setup() const;

    Station& station_;
    DiscoverySession& session_;
    RunView& view_;
    FlashConfig flash_;
    std::unique_ptr<DeviceProcedures> procedures_;
    std::unique_ptr<PanelHooks> panel_;
    std::unique_ptr<Tables> tables_;
    StartState state_;
    std::atomic<bool> stopRequested_{false};
    std::mutex activityMutex_;
    std::condition_variable activityChanged_;
    bool activity_ = false;
    std::vector<FirmwareFileEntry> files_;
    std::string modelCode_;
    std::optional<TableModeOutcome> tableOutcome_;
    // Last: its workers use everything above until they are joined.
    std::unique_ptr<StartPress> press_;
};

}  // namespace kv
