// 64 KiB sector transfers through the station's own path: ATA_ReadSectors /
// ATA_WriteSectors on port 0, the transport, the sim backend and the virtual
// fixture's produced drive behind a SAT bridge.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/emulator_bench_fixture.h"
#include "device/ata_commands.h"
#include "device/device_context.h"
#include "device/port_device.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"

namespace {

// 128 sectors of 512 bytes make each transfer 65536 bytes, the 64 KiB named in the header.
constexpr std::uint32_t kSectors = 128;
constexpr std::size_t kBytes = kSectors * 512;

constexpr const char* kFixtureText =
    "[Fixture]\n"
    "TimeScale=0\n"
    "[Drive 1.1]\n"
    "Bridge=p713\n"
    "Boot=firmware\n";

// The sim backend installed over a loaded fixture, port 0 bound to its drive.
class Station {
  public:
    // A failed step marks the benchmark as skipped and leaves ok_ false, so Run returns before its
    // timed loop.
    explicit Station(benchmark::State& state) {
        bench_ = kv::bench::LoadBenchFixture("kv_bench_transport", kFixtureText);
        if (!bench_.fixture) {
            state.SkipWithError(bench_.error.c_str());
            return;
        }
        const auto id = bench_.fixture->DeviceAt("1.1");
        if (!id) {
            state.SkipWithError("no drive at 1.1");
            return;
        }
        sim_ = std::make_unique<kv::platform::SimPlatform>(*bench_.fixture);
        device_ = std::make_unique<kv::DeviceContext>(*sim_, "");
        // Port 0 is bound to the drive at "1.1" on the SATA path, and the result of the binding is
        // what ok() reports.
        ok_ = device_->devices().Set(0, sim_->DevicePathOf(*id), kv::BusPath::SataPath);
        if (!ok_) {
            state.SkipWithError("port 0 cannot be bound");
        }
    }
    ~Station() = default;
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    bool ok() const { return ok_; }
    // Every transfer in both benchmarks goes through port 0's drive.
    kv::PortDrive& drive() { return device_->Drive(0); }

  private:
    kv::bench::BenchFixture bench_;
    std::unique_ptr<kv::platform::SimPlatform> sim_;
    std::unique_ptr<kv::DeviceContext> device_;
    bool ok_ = false;
};

// Steps by 128 sectors and wraps at 131072: 0, 128, and so on up to 130944, then back to 0, so
// 1024 transfers cover the first 131072 sectors before the sequence repeats.
std::uint32_t NextLba(std::uint32_t lba) {
    lba += kSectors;
    return lba >= 131072 ? 0 : lba;
}

template <typename Transfer>
void Run(benchmark::State& state, Transfer transfer, const char* failure) {
    Station station(state);
    if (!station.ok()) {
        return;
    }
    // The 0xA5 fill means every write sends the same bytes.
    std::vector<std::uint8_t> buffer(kBytes, 0xA5);
    std::uint32_t lba = 0;
    for (auto _ : state) {
        // A transfer that returns anything other than 1 counts as a failure and stops the loop.
        if (transfer(station.drive(), buffer.data(), lba) != 1) {
            state.SkipWithError(failure);
            break;
        }
        // DoNotOptimize on the buffer keeps the compiler from dropping the transfer's work on it.
        benchmark::DoNotOptimize(buffer.data());
        lba = NextLba(lba);
    }
    // Bytes are counted as iterations times 65536, so the report shows throughput next to the time
    // per transfer.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBytes));
}

void BM_TransportReadSectors(benchmark::State& state) {
    Run(
        state,
        [](kv::PortDrive& drive, std::uint8_t* data, std::uint32_t lba) {
            return kv::ATA_ReadSectors(drive, data, kSectors, lba);
        },
        "ATA_ReadSectors failed");
}

void BM_TransportWriteSectors(benchmark::State& state) {
    Run(
        state,
        [](kv::PortDrive& drive, std::uint8_t* data, std::uint32_t lba) {
            return kv::ATA_WriteSectors(drive, data, kSectors, lba);
        },
        "ATA_WriteSectors failed");
}

}  // namespace

BENCHMARK(BM_TransportReadSectors)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransportWriteSectors)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
