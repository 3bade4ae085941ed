// The station's own cost of the two system-area items on one fresh drive of
// the sample line (4 channels, 2 banks) at TimeScale 0: vendor mode, the flash
// module test, the code-block query, Preformat and Download, through the
// procedures a production worker calls. Every iteration starts from a new
// sample station folder, whose set-up is not timed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "firmware/firmware_files.h"
#include "model/port_limits.h"
#include "procedure/flash_config.h"
#include "sample_line.h"
#include "station/device_procedures.h"

namespace {

// One fresh sample station with its fixture installed, drive 1 on port 0, and
// the procedures a worker of a run would be given.
struct FreshLine {
    FreshLine() : line(1) {
        ok = line.ok;
        if (!ok)
            return;
        kv::Station& station = *line.station;
        kv::RunProcedureSetup setup;
        setup.flash = kv::ChangeGlobalParameter(station.flashParts, station.settings.block,
                                                station.settings.process)
                          .Config;
        setup.settings = station.settings.block;
        setup.process = station.settings.process;
        setup.programFolder = line.folder + "/";
        setup.files =
            kv::BuildDownloadFileList(setup.programFolder, true, false, station.ap.SataBinName, "",
                                      setup.flash.PagesPerBlock)
                .Files;
        formatCode = std::atoi(station.ap.FormatCodeText);
        procedures = std::make_unique<kv::DeviceProcedures>(setup);
    }

    kv::bench::SampleLine line;
    bool ok = false;
    std::unique_ptr<kv::DeviceProcedures> procedures;
    int formatCode = 0;
};

void BM_PreFormatAndDownload(benchmark::State& state) {
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kv::kWorkBufferSize]());
    std::uint8_t* work = buffer.get();
    for (auto _ : state) {
        state.PauseTiming();
        auto line = std::make_unique<FreshLine>();
        if (!line->ok) {
            state.SkipWithError("the sample line could not be set up");
            break;
        }
        kv::WorkerProcedures& p = *line->procedures;
        state.ResumeTiming();
        const bool ok =
            p.EnterVendorMode(0, work) && p.FlashModuleTest(0, work) && p.GetCodeBlocks(0, work) &&
            p.PreFormat(0, work, false, false, false) && p.GetCodeBlocks(0, work) &&
            p.DownloadFirmware(0, work, "KV51BENCH0001", "000000001", "", line->formatCode);
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError("Preformat or Download failed");
            break;
        }
        line.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PreFormatAndDownload)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
