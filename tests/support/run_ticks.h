// Drives a run the way a front end's timer does: tick, let the test look in
// between, tick again, until the run has ended. Nothing here blocks on the
// workers; the pause between ticks stands for the timer's interval.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "run/run_controller.h"
#include "station/start_button.h"
#include "station/station_run.h"

namespace kv::test {

inline constexpr auto kTickInterval = std::chrono::milliseconds(1);

// Ticks until the repetition ended; `between` runs after every tick that left
// it going on. Returns the number of ticks.
inline int TickToEnd(RunController& run, const std::function<void()>& between = {}) {
    int ticks = 1;
    while (run.Tick()) {
        ++ticks;
        if (between)
            between();
        std::this_thread::sleep_for(kTickInterval);
    }
    return ticks;
}

inline StartState TickToEnd(StartPress& press) {
    while (press.Tick())
        std::this_thread::sleep_for(kTickInterval);
    return press.state();
}

// One press of START on a station run, ticked to its end as the command line
// does it.
inline StartState PressStart(StationRun& run, const RunControls& controls = {}) {
    run.Begin(controls);
    while (run.Tick())
        run.WaitForActivity(20);
    return run.state();
}

}  // namespace kv::test
