// The live progress of a run on standard error. Workers report each port's
// caption and gauge from their own threads; the station's thread reports the
// elapsed time and pumps. On a terminal the ports are a table redrawn in place
// at most every 100 ms; otherwise every change is one line: "Port N: caption"
// for a new caption, "Port N: P%" for a new whole percent of the gauge.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "cli/console.h"
#include "station/run_view.h"

namespace kv::cli {

class CliRunView final : public RunView {
  public:
    CliRunView(Console& console, bool terminal) : console_(console), terminal_(terminal) {}

    void PortCaption(int port, const std::string& caption) override;
    void PortGauge(int port, int value) override;
    void Pump() override;
    void ElapsedTime(const std::string& text) override;
    void BatchRound(const std::string& text) override;
    bool TakeStopRequest() override;
    void CloseApplication() override { closeRequested_ = true; }
    void CaptureScreen(const std::string& path) override;
    void Terminate() override { closeRequested_ = true; }

    // The last table drawn once more, left on the screen; the elapsed time as
    // a line when no table showed it.
    void Finish();
    // The run's end closed the station ("AutoExecuteQuit", or a rebuild that
    // closes the program).
    bool closeRequested() const { return closeRequested_; }

  private:
    struct PortLine {
        std::string caption;
        int gauge = -1;
    };
    void RedrawLocked(bool force);

    Console& console_;
    const bool terminal_;
    std::mutex mutex_;
    std::map<int, PortLine> ports_;  // by 0-based port, in port order
    std::string elapsed_;
    bool dirty_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
    bool closeRequested_ = false;
};

}  // namespace kv::cli
