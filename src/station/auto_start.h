// The automation timer's press of START (`AutoTestTimer`) as an object a front
// end advances from its own timer or loop: each due tick presses START when
// discovery has enabled it, or counts a retry and re-scans the ports, as the
// device-change timer would when drives arrive; after 8 retries in vain it
// presses START regardless. A tick never waits.
#pragma once

#include <cstdint>

#include "run/automation_timer.h"
#include "station/station_ports.h"

namespace kv {

class AutoStart {
  public:
    // How often a waiting front end ticks the timer, in milliseconds.
    static constexpr std::int64_t kIntervalMs = kAutoTestIntervalMs;

    explicit AutoStart(StationPorts& ports) : ports_(ports) {}

    // Starts the timer at `nowMs`: its first tick is due one interval later.
    // Without `autoExecute` a due tick stops the timer and presses nothing.
    void Begin(std::int64_t nowMs, bool autoExecute);
    // Advances the timer to `nowMs`: PressStart at most once per Begin; a
    // retry re-scans the ports before it returns None.
    AutoTestAction Tick(std::int64_t nowMs);

    bool waiting() const { return timer_.running(); }
    int retries() const { return timer_.retries(); }
    int rescans() const { return rescans_; }

  private:
    StationPorts& ports_;
    AutomationTimer timer_;
    bool autoExecute_ = false;
    int rescans_ = 0;
};

}  // namespace kv
