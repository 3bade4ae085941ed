// Whole productions of the sample line on the virtual fixture: one press of
// START with the sample's items (Flash Module Test, Preformat, Download, R/W
// Test, Check Tables, Disk Format, Check Temperature) on 1, 10 and 50 drives
// at TimeScale 0, where the station's own CPU work sets the time; and the
// same line at a TimeScale where the drives' waits set it, to show that 50
// workers in parallel take hardly longer than one.
//
// Peak memory is the process's high-water mark (ru_maxrss): run one size per
// process (--benchmark_filter=BM_Production/50) for a figure of that size
// alone; in one process the sizes run in increasing order, so each reading is
// still that size's peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>

#include "disk/format_output.h"
#include "sample_line.h"

namespace {

class QuietFormat final : public kv::disk::FormatOutput {
  public:
    void Console(const std::string&) override {}
};

double PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct LineOutcome {
    bool ok = false;
    std::string error;
    int present = 0;
    int passed = 0;
    double seconds = 0;
};

// Sets up a fresh line, presses START once and counts the passing ports.
LineOutcome ProduceLine(int drives, const std::string& timeScale) {
    LineOutcome outcome;
    kv::bench::SampleLine line(drives, timeScale);
    if (!line.ok) {
        outcome.error = "the sample line could not be set up: " + line.error;
        return outcome;
    }
    kv::RunView view;
    kv::StationRun run(*line.station, *line.session, view);
    const auto start = std::chrono::steady_clock::now();
    const kv::StartState state = kv::bench::PressStart(run);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int i = 0; i < line.session->portCount(); ++i) {
        const kv::PortRecord& p = line.station->ports[i];
        if (!p.Present)
            continue;
        ++outcome.present;
        outcome.passed += p.Result == 1 ? 1 : 0;
    }
    outcome.ok = state.repetitions == 1;
    if (!outcome.ok)
        outcome.error = "START did not run";
    return outcome;
}

void BM_Production(benchmark::State& state) {
    QuietFormat quiet;
    kv::disk::SetFormatOutput(&quiet);
    const int drives = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // The folder, the station start and discovery are not timed.
        kv::bench::SampleLine line(drives);
        if (!line.ok) {
            state.SkipWithError(line.error.c_str());
            break;
        }
        kv::RunView view;
        kv::StationRun run(*line.station, *line.session, view);
        state.ResumeTiming();
        const kv::StartState started = kv::bench::PressStart(run);
        state.PauseTiming();
        int passed = 0;
        for (int i = 0; i < line.session->portCount(); ++i)
            passed += line.station->ports[i].Present && line.station->ports[i].Result == 1;
        state.counters["passed"] = passed;
        if (started.repetitions != 1 || passed != drives) {
            state.SkipWithError("not every drive of the line passed");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    kv::disk::SetFormatOutput(nullptr);
}
BENCHMARK(BM_Production)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// One drive, then fifty, at the TimeScale given (in thousandths): the ratio
// of their wall times is what the station adds when it runs drives side by
// side. 470 (TimeScale 0.47) makes one drive's production take about 10 s.
void BM_ParallelLine(benchmark::State& state) {
    QuietFormat quiet;
    kv::disk::SetFormatOutput(&quiet);
    const std::string timeScale = std::to_string(static_cast<double>(state.range(0)) / 1000.0);
    for (auto _ : state) {
        const LineOutcome one = ProduceLine(1, timeScale);
        const LineOutcome fifty = ProduceLine(50, timeScale);
        if (!one.ok || !fifty.ok) {
            state.SkipWithError((one.ok ? fifty.error : one.error).c_str());
            break;
        }
        state.counters["one_drive_s"] = one.seconds;
        state.counters["fifty_drives_s"] = fifty.seconds;
        state.counters["ratio"] = fifty.seconds / one.seconds;
        state.counters["fifty_passed"] = fifty.passed;
        if (one.passed != 1 || fifty.passed != 50) {
            state.SkipWithError("not every drive of the line passed");
            break;
        }
    }
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    kv::disk::SetFormatOutput(nullptr);
}
BENCHMARK(BM_ParallelLine)
    ->Arg(470)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
