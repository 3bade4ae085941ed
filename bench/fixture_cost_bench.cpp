// What a line costs the machine besides the drives' own time: 50 drives of
// 960 GB against 50 of 30 GB at the same TimeScale (wall time and the state
// one produced drive leaves on disk), and the command-line `scan` of a folder
// of 50 produced drives, start to exit, as an operator runs it.
//
//   bench/fixture_cost_bench --benchmark_filter=BM_CapacityLine
//   bench/fixture_cost_bench --benchmark_filter=BM_ScanProduced
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/format_output.h"
#include "sample_line.h"

// The process environment, handed to posix_spawn so that each child sees the KV_LOCK_DIR set in
// BM_ScanProduced.
extern char** environ;

namespace {

// Counts of 512-byte sectors; the two lines differ only in this user capacity, which is written
// into every drive section.
constexpr std::uint64_t kSectors30GB = 58626288;
constexpr std::uint64_t kSectors960GB = 1875385008;

class QuietFormat final : public kv::disk::FormatOutput {
  public:
    void Console(const std::string&) override {}
};

// Bytes the files under `folder` take on disk.
double AllocatedMiB(const std::filesystem::path& folder) {
    // st_blocks counts the 512-byte units actually allocated, so holes in sparse files add
    // nothing; a folder that cannot be opened yields 0 because the error goes to ec.
    std::uint64_t bytes = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
        struct stat st {};
        if (e.is_regular_file() && ::stat(e.path().c_str(), &st) == 0)
            bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// ok is set only when START ran once and all 50 drives passed; seconds covers the START press
// alone, and driveStateMiB is the space drive 1's folder takes afterwards.
struct Produced {
    bool ok = false;
    std::string error;
    double seconds = 0;
    double driveStateMiB = 0;
};

// Produces a fresh line of 50 drives and measures the state drive 1 leaves.
Produced ProduceFifty(const std::string& timeScale, std::uint64_t userSectors) {
    Produced out;
    kv::bench::SampleLine line(50, timeScale, userSectors);
    if (!line.ok) {
        out.error = "the sample line could not be set up: " + line.error;
        return out;
    }
    int passed = 0;
    {
        kv::RunView view;
        // The view and the run live in an inner scope, so they are gone before line.Close().
        kv::StationRun run(*line.station, *line.session, view);
        const auto start = std::chrono::steady_clock::now();
        const kv::StartState state = kv::bench::PressStart(run);
        out.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A port counts as passed only when it is present and its Result is 1.
        for (int i = 0; i < line.session->portCount(); ++i)
            passed += line.station->ports[i].Present && line.station->ports[i].Result == 1;
        out.ok = state.repetitions == 1 && passed == 50;
    }
    // The line is closed before the folder is measured, since closing saves the fixture state to
    // disk.
    line.Close();
    out.driveStateMiB = AllocatedMiB(std::filesystem::path(line.folder) / "fixture" / "drive1");
    if (!out.ok)
        out.error = "not every drive of the line passed (" + std::to_string(passed) + " of 50)";
    return out;
}

void BM_CapacityLine(benchmark::State& state) {
    QuietFormat quiet;
    kv::disk::SetFormatOutput(&quiet);
    // 470 becomes the text "0.470000", because std::to_string prints six decimals.
    const std::string timeScale = std::to_string(static_cast<double>(state.range(0)) / 1000.0);
    for (auto _ : state) {
        // The two lines run one after the other at the same TimeScale, so ratio compares the 960
        // GB line's time with the 30 GB line's.
        const Produced small = ProduceFifty(timeScale, kSectors30GB);
        const Produced large = ProduceFifty(timeScale, kSectors960GB);
        if (!small.ok || !large.ok) {
            state.SkipWithError((small.ok ? large.error : small.error).c_str());
            break;
        }
        state.counters["fifty_30GB_s"] = small.seconds;
        state.counters["fifty_960GB_s"] = large.seconds;
        state.counters["ratio"] = large.seconds / small.seconds;
        state.counters["state_30GB_MiB"] = small.driveStateMiB;
        state.counters["state_960GB_MiB"] = large.driveStateMiB;
    }
    kv::disk::SetFormatOutput(nullptr);
}
// 470: TimeScale 0.47, where one drive's production takes about 10 s.
BENCHMARK(BM_CapacityLine)->Arg(470)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Runs the command-line station once with `args`, output discarded; the
// wall time in milliseconds, or a negative number when it did not exit 0.
double RunCliMs(const std::string& cli, const std::vector<std::string>& args) {
    // argv needs writable char pointers, so the program name and the arguments are copied into
    // strings that live until the spawn returns, and the list ends with nullptr.
    std::vector<char*> argv;
    std::string program = cli;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are opened on /dev/null in the child only, which discards its output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so process start-up is part of the measured time.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A child killed by a signal, or one that exits non-zero, gives -1, the same as a failed
    // spawn.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

void BM_ScanProduced(benchmark::State& state) {
    QuietFormat quiet;
    kv::disk::SetFormatOutput(&quiet);
    // The command-line program is looked up next to this benchmark's own executable through
    // /proc/self/exe.
    const std::string cli =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kvstation-cli").string();
    for (auto _ : state) {
        // Setting up, producing and closing the 50-drive line runs with timing paused; the timed
        // part is the ten scans.
        state.PauseTiming();
        kv::bench::SampleLine line(50);
        if (!line.ok) {
            state.SkipWithError(line.error.c_str());
            break;
        }
        {
            kv::RunView view;
            kv::StationRun run(*line.station, *line.session, view);
            kv::bench::PressStart(run);
        }
        line.Close();
        // setenv changes this process's environment, which RunCliMs passes on to each scan.
        setenv("KV_LOCK_DIR", line.folder.c_str(), 1);
        state.ResumeTiming();
        std::vector<double> runs;
        for (int i = 0; i < 10; ++i)
            runs.push_back(RunCliMs(cli, {"--dir", line.folder, "scan"}));
        state.PauseTiming();
        std::sort(runs.begin(), runs.end());
        // After sorting, a -1 from any failed run comes first, so checking the front catches a
        // failure in any of the ten runs.
        if (runs.front() < 0) {
            state.SkipWithError("the scan did not run");
            break;
        }
        // The median of ten sorted runs is the mean of the fifth and sixth, at indices 4 and 5.
        state.counters["scan_median_ms"] = (runs[4] + runs[5]) / 2;
        state.counters["scan_max_ms"] = runs.back();
        state.ResumeTiming();
    }
    kv::disk::SetFormatOutput(nullptr);
}
BENCHMARK(BM_ScanProduced)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
