// Discovery of a full 50-port fixture on the sim backend: the hub walk with
// the disk list (ScanPorts), and the whole join with every bridge probed
// (MatchPortsToDisks). CPU time per scan.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/settings_keys.h"
#include "device/discovery_matching.h"
#include "device/port_device.h"
#include "device/port_scan.h"
#include "platform/sim/sim_platform.h"
#include "tools/sample_fixture.h"

namespace {

// Owns a temporary folder with a 50-port sample fixture, the sim backend loaded from it and a
// device context over that backend; each benchmark builds one before its timed loop.
class FiftyPorts {
  public:
    FiftyPorts() {
        // The process id in the folder name keeps two benchmark processes from writing into the
        // same folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("kv_discovery_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        const std::string file = (folder_ / "Fixture.ini").string();
        std::ofstream(file, std::ios::binary) << kv::tools::SampleFixture(50);
        std::string error;
        sim_ = kv::platform::SimPlatform::Load(file, error);
        // On a load failure device_ stays empty and ok() reports false, so callers check ok()
        // before they call device().
        if (sim_ == nullptr) {
            std::fprintf(stderr, "fixture: %s\n", error.c_str());
            return;
        }
        device_ = std::make_unique<kv::DeviceContext>(*sim_, folder_.string());
    }
    ~FiftyPorts() {
        // The context is reset before the backend it was built over, and the folder is removed
        // only after both are gone; errors from the removal go into ec and are ignored.
        device_.reset();
        sim_.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    bool ok() const { return sim_ != nullptr; }
    kv::DeviceContext& device() { return *device_; }

  private:
    std::filesystem::path folder_;
    std::unique_ptr<kv::platform::SimPlatform> sim_;
    std::unique_ptr<kv::DeviceContext> device_;
};

void BM_ScanPorts50(benchmark::State& state) {
    FiftyPorts fixture;
    if (!fixture.ok()) {
        state.SkipWithError("fixture");
        return;
    }
    // Every iteration reuses the same scan result, so the check after the loop sees the last scan.
    kv::PortScan scan;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kv::ScanPorts(fixture.device().backend().discovery(), scan));
    }
    if (scan.PortCount != 50 || scan.Disks.size() != 50) {
        state.SkipWithError("not 50 ports with 50 disks");
    }
}
BENCHMARK(BM_ScanPorts50)->Unit(benchmark::kMicrosecond);

void BM_MatchPortsToDisks50(benchmark::State& state) {
    FiftyPorts fixture;
    if (!fixture.ok()) {
        state.SkipWithError("fixture");
        return;
    }
    kv::PortRecord ports[kv::kMaxPorts];
    kv::config::Settings settings;
    kv::DiscoveryWindow window;
    // The session is built over ports, settings and window, which are declared first so that they
    // are destroyed after it.
    kv::DiscoverySession session(fixture.device(), ports, settings, window);
    int present = 0;
    for (auto _ : state) {
        present = kv::MatchPortsToDisks(session);
        benchmark::DoNotOptimize(present);
    }
    // present holds the count from the last iteration, and it stays 0 if the loop never ran.
    if (present != 50) {
        state.SkipWithError("not 50 present ports");
    }
}
BENCHMARK(BM_MatchPortsToDisks50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
