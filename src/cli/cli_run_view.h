// The live progress of a run on standard error. The station's thread delivers
// each port's caption and gauge and the elapsed time while it ticks the run,
// and refreshes the table between ticks. On a terminal the ports are a table redrawn in place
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
    // Redraws the table when it changed and its interval has passed.
    void Refresh();
    void ElapsedTime(const std::string& text) override;
    void BatchRound(const std::string& text) override;
    bool TakeStopRequest() override;
    // The run's end closing the station ("AutoExecuteQuit", a rebuild that
    // closes the program) needs nothing here: the command prints the results
    // and closes the station after every run.
    void CloseApplication() override {}
    void Terminate() override {}

    // The last table drawn once more, left on the screen; the elapsed time as
    // a line when no table showed it.
    void Finish();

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
};

}  // namespace kv::cli
