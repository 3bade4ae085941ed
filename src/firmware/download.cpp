/*
 * Runs a drive's Download in a fixed order. It checks that the firmware files fit the layout,
 * enables vendor commands in mode 10 and reads the controller info, which lands at the start of
 * the work buffer and holds the drive's table generation at byte 44. It then starts the diagnostic
 * program and collects every table page into one byte run, storing the system parameter page and
 * early defect count in the port's image state. Only after that does CommitCodeBlocks run and
 * WriteTables rewrite the blocks. The program's result, fetched last, decides success.
 */
#include "firmware/download.h"

#include <algorithm>
#include <cstdio>

#include "device/debug_dump.h"
#include "device/debug_log.h"
#include "device/dump_names.h"
#include "device/vendor_access.h"
#include "device/vendor_access_boolean_forms.h"
#include "device/vendor_block.h"
#include "firmware/byte_layout.h"
#include "firmware/download_collection.h"
#include "firmware/erase_program.h"
#include "firmware/table_signatures.h"
#include "firmware/table_writing.h"
#include "procedure/flash_scan_stores.h"

namespace kv {
namespace {

constexpr std::uint8_t kVendorModeKeepState = 10;
constexpr std::size_t kGenerationOffset = 44;
constexpr std::size_t kResultDumpBytes = 512;

// The name buffer holds 40 bytes, and snprintf cuts a longer name short.
void DumpNumbered(const char* format, int value, std::span<const std::uint8_t> data) {
    char name[40];
    std::snprintf(name, sizeof name, format, value);
    WriteDebugDump(name, data.data(), data.size());
}

// A serial number made safe as part of a file name.
std::string FileNameText(const std::string& text) {
    // Replaces the characters Windows rejects in file names, and control characters, with '_', so
    // "AB/12:3" becomes "AB_12_3".
    std::string out = text;
    for (char& c : out) {
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|' || static_cast<unsigned char>(c) < 0x20) {
            c = '_';
        }
    }
    return out;
}

// Reads one page set at a time into page_ and appends each accepted set to collection_, so the
// n-th collected page is PageSet(n). A set spans every channel with one slice of SectorsPerPage x
// 512 bytes each; 32 sectors give 16384-byte slices.
class Collector {
  public:
    Collector(int port, std::span<std::uint8_t> workBuffer, const ProcedureContext& ctx)
        : port_(port),
          work_(workBuffer),
          ctx_(ctx),
          setBytes_(PageSetBytes(ctx.flash)),
          sliceBytes_(static_cast<std::size_t>(ctx.flash.SectorsPerPage) * 512),
          page_(setBytes_, 0) {
        collection_.reserve(setBytes_ * static_cast<std::size_t>(kMaxCollectionPageSets));
    }

    // The first code block (in collection order) whose page reads, and for
    // signed pages carries its signature on every channel.
    bool Collect(int page, bool checkSignature) {
        const int blocks =
            std::min<int>(FlashStoresOf(port_).Image.CodeBlocks.Count, kMaxCodeBlocks);
        // Indexes at or beyond the drive's code block count are skipped, so with two code blocks
        // only 0 and then 1 are tried. A page that cannot be read moves on to the next block.
        for (int index : kCollectionBlockOrder) {
            if (index >= blocks ||
                !ReadPageOfBlock(port_, ctx_, page_, index, static_cast<std::uint16_t>(page))) {
                continue;
            }
            if (checkSignature) {
                // Each block whose page lacks the signature on some channel overwrites the damage
                // record in the work buffer. If every block fails, the buffer describes the last
                // unsigned one.
                const int bad = FirstUnsignedSlice(page_, sliceBytes_, ctx_.flash.Channels, page);
                if (bad >= 0) {
                    PutDamagedTableRecord(
                        work_, page, bad,
                        std::span<const std::uint8_t>(page_).subspan(
                            static_cast<std::size_t>(bad) * sliceBytes_, sliceBytes_));
                    continue;
                }
            }
            DumpNumbered(kDumpCollectedPageFormat, page, page_);
            DumpNumbered(kDumpCollectedCodePageFormat, page, page_);
            collection_.insert(collection_.end(), page_.begin(), page_.end());
            return true;
        }
        return false;
    }

    std::span<const std::uint8_t> PageSet(int index) const {
        const std::size_t at = static_cast<std::size_t>(index) * setBytes_;
        if (at + setBytes_ > collection_.size()) {
            return {};
        }
        return std::span<const std::uint8_t>(collection_).subspan(at, setBytes_);
    }
    const std::vector<std::uint8_t>& Bytes() const { return collection_; }
    std::size_t SliceBytes() const { return sliceBytes_; }

  private:
    int port_;
    std::span<std::uint8_t> work_;
    const ProcedureContext& ctx_;
    std::size_t setBytes_;
    std::size_t sliceBytes_;
    std::vector<std::uint8_t> page_;
    std::vector<std::uint8_t> collection_;
};

// Reads the pages 1..7 that the settings use, checking the signature only where the page has one,
// then the unsigned pages 60 and 61. Returns false at the first page found in no code block,
// before anything has been erased.
bool CollectTables(Collector& collector, const SettingsBlock& settings) {
    for (int page = 1; page <= kCollectedTablePages; ++page) {
        if (!TablePageInUse(page, settings)) {
            continue;
        }
        const bool signedPage = TableSignature(page) != nullptr;
        if (!collector.Collect(page, signedPage)) {
            return false;
        }
    }
    for (std::uint16_t page : kExtraTablePages) {
        if (!collector.Collect(page, false)) {
            return false;
        }
    }
    return true;
}

// After the code blocks are erased the program writes with the UDMA carrier
// again, unless the bridge carries PIO only.
void RestoreBusModeAfterCommit() {
    // Mode 1 is first raised to 2, and KeepVendorBusMode1 then puts it back to 1.
    if (VendorBusMode() == 1) {
        SetVendorBusMode(2);
    }
    if (KeepVendorBusMode1()) {
        SetVendorBusMode(1);
    }
}

}  // namespace

bool DownloadFirmware(int port, std::span<std::uint8_t> workBuffer, const ProcedureContext& ctx,
                      const DownloadRequest& request) {
    const FlashConfig& flash = ctx.flash;
    // A zero page set or a work buffer shorter than the scan report stops the run before the drive
    // is touched.
    if (PageSetBytes(flash) == 0 || workBuffer.size() < kScanReportSize) {
        return false;
    }
    // The files must fit the system area before anything is sent.
    FirmwarePageLayout layout;
    std::string layoutError;
    if (!LayoutOfFiles(ctx, request.Files, layout, &layoutError)) {
        std::printf(kFirmwareLayoutFailFormat, layoutError.c_str());
        OutputDbgMsg(kFirmwareLayoutFailFormat, layoutError.c_str());
        return false;
    }

    SetVaFlashGeometry(port, VaGeometryOf(flash));
    std::uint8_t info[kCtrlInfoSize] = {};
    if (!VA_EnableVendorCmd(port, kVendorModeKeepState) || !va::VC_SYS_GetCtrlInfo(port, info)) {
        return false;
    }
    std::copy(std::begin(info), std::end(info), workBuffer.begin());
    const std::uint16_t generation = Le16(info + kGenerationOffset);
    std::uint8_t execFlags = 0;
    if (!RunGdpProgram(port, ctx, execFlags, request.MemoryBase)) {
        return false;
    }

    // The collection must finish before CommitCodeBlocks, because the tables are read from the
    // code blocks that the commit erases.
    Collector collector(port, workBuffer, ctx);
    if (!CollectTables(collector, ctx.settings)) {
        return false;
    }
    WriteDebugDump(kDumpCollection, collector.Bytes().data(), collector.Bytes().size());

    PortImageState& image = FlashStoresOf(port).Image;
    BankMapLayout bankMap;
    // Without files the default BankMapLayout is kept; otherwise the first file's model and format
    // codes choose it.
    if (!request.Files.empty()) {
        const SystemFirmwareInfo header = ReadSystemFirmwareInfo(request.Files.front().Path);
        bankMap = BankMapLayoutFor(header.ModelCode, header.FormatCode);
    }
    AdoptSystemParameterPage(collector.PageSet(SystemParameterPageSetIndex(ctx.settings)),
                             collector.SliceBytes(), flash, bankMap, image);
    // The count is reset on every run, so a DownloadOnly run leaves 0 rather than an earlier
    // value.
    image.DefectCount = 0;
    if (!request.DownloadOnly) {
        image.DefectCount = CountEarlyTableDefects(collector.PageSet(kEarlyTablePageSetIndex),
                                                   collector.SliceBytes(), flash.Channels);
    }

    if (!CommitCodeBlocks(port, workBuffer, ctx, kExecRepair)) {
        return false;
    }
    RestoreBusModeAfterCommit();

    SystemAreaInput input;
    input.Generation = NextTableGeneration(generation);
    input.SerialNumber = request.SerialNumber;
    input.WwnText = request.WwnText;
    input.Collection = collector.Bytes();
    input.Files = request.Files;
    input.Layout = &layout;
    if (!WriteTables(port, ctx, input)) {
        return false;
    }
    // The read-back runs only when debug dumps are on, and a failing read-back fails the download.
    if (DumpDebugFileOn() && !ReadBackFirmwarePages(port, ctx, layout)) {
        return false;
    }

    if (!va::VC_GDP_GetResult(port, workBuffer.data())) {
        return false;
    }
    // A nonzero first result byte fails the run. The first 512 result bytes are then dumped under
    // a name built from the serial number.
    if (workBuffer[0] != 0) {
        char name[80];
        std::snprintf(name, sizeof name, kDumpDownloadResultFormat,
                      FileNameText(request.SerialNumber).c_str());
        WriteDebugDump(name, workBuffer.data(), kResultDumpBytes);
        return false;
    }
    return true;
}

}  // namespace kv
