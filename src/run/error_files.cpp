/*
 * Builds the per-port error files of a run. WriteErrorFiles walks the present ports whose FailCode
 * is 4, 7 or 8, takes that code's slot from the shared error buffer and passes it to
 * ErrorFileText. ErrorFileText hands the slot to the flash-interface decoder, the scan-result
 * decoder or the Download hex dump. The two decoders also write the reported code and the fail
 * detail back into the PortRecord, so the record changes even when its file cannot be written.
 * ErrorFilePath names each file from the end time, the port number and the serial number.
 */
#include "run/error_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "flash/scan_result_decoder.h"
#include "platform/file_system.h"
#include "run/file_name_text.h"
#include "run/test_item_catalogue.h"

namespace kv {
namespace {

// The raw copy at the end of a Download dump is one 512-byte sector, or the whole slot if the slot
// is smaller.
constexpr std::size_t kRawCopyBytes = 512;

// Maps the first byte of a Download slot to a format naming the table whose compare failed. Any
// other marker gives null, and then no line is written.
const char* TableCompareLine(std::uint8_t marker) {
    switch (marker) {
        case 0xD0:
            return "ch %d defect table compare fail\r\n";
        case 0xD1:
            return "ch %d early table compare fail\r\n";
        case 0xD2:
            return "ch %d remap table compare fail\r\n";
        case 0xD3:
            return "ch %d smart table compare fail\r\n";
        default:
            return nullptr;
    }
}

}  // namespace

std::string ErrorFilePath(const std::string& logDir, const platform::LocalTime& end, int portIndex,
                          const PortRecord& port) {
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "Error_%04d%02d%02d%02d%02d_%02d", end.year, end.month,
                  end.day, end.hour, end.minute, portIndex + 1);
    // The serial field may lack its terminator, so strnlen stops at 40 characters.
    const std::string serial(port.SerialNumber, strnlen(port.SerialNumber, 40));
    return logDir + stamp + "_" + FileNameText(serial) + ".txt";
}

std::string DownloadErrorText(std::span<const std::uint8_t> slot, int sectorsPerPage) {
    std::string text;
    char line[96];
    if (slot.size() >= 2) {
        if (const char* fmt = TableCompareLine(slot[0])) {
            // The slot's second byte is printed as the channel number.
            std::snprintf(line, sizeof line, fmt, slot[1]);
            text += line;
        }
    }
    // One flash page from the third byte on, never past the slot's end.
    const std::size_t available = slot.size() > 2 ? slot.size() - 2 : 0;
    // With sectorsPerPage 4 the page is 2048 bytes. A negative value counts as 0, so no hex lines
    // are written.
    const std::size_t page = static_cast<std::size_t>(std::max(0, sectorsPerPage)) * 512;
    // If the slot held 1000 bytes, length would be 998, giving 124 full lines and a last line of 6
    // bytes.
    const std::size_t length = std::min(page, available);
    const std::uint8_t* bytes = slot.data() + 2;
    for (std::size_t at = 0; at < length; at += 8) {
        int n = std::snprintf(line, sizeof line, "%04X :", static_cast<unsigned>(at));
        const std::size_t end = std::min(at + 8, length);
        for (std::size_t i = at; i < end; ++i) {
            // The first byte of a line gets no comma, so a line reads "0008 : 1A, 2B, ...". Eight
            // bytes plus the offset fit well inside the 96-byte buffer.
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%s %02X",
                               i == at ? "" : ",", bytes[i]);
        }
        text.append(line, static_cast<std::size_t>(n));
        text += "\r\n";
    }
    // The raw copy starts at the slot's first byte, marker and channel included, unlike the hex
    // dump.
    const std::size_t raw = std::min(kRawCopyBytes, slot.size());
    text.append(reinterpret_cast<const char*>(slot.data()), raw);
    return text;
}

std::string ErrorFileText(int failCode, std::span<const std::uint8_t> slot,
                          const FlashConfig& flash, PortRecord& port) {
    // The detail is cleared before the dispatch, so Download and any unknown code leave no stale
    // detail from an earlier decode.
    port.FailDetailKind = 0;
    port.FailDetailNumber = 0;
    std::string text;
    BadUnitList bad;
    switch (failCode) {
        case kFlashInterfaceTest:
            DecodeFlashInterfaceResult(slot, flash, text, &port.ReportedFailCode, &bad);
            break;
        case kPreformat:
            // The Preformat decoder takes the first byte apart from the rest of the slot. An empty
            // slot gives empty text.
            if (!slot.empty())
                DecodeScanResult(slot[0], slot.subspan(1), flash, text, &port.ReportedFailCode,
                                 &bad);
            break;
        case kDownload:
            // Download returns here, so its fail detail stays cleared and ReportedFailCode is not
            // touched.
            return DownloadErrorText(slot, flash.SectorsPerPage);
        default:
            return text;
    }
    // Only codes 4 and 7 reach this point. The detail comes from the bad-unit list the decoder
    // filled.
    port.FailDetailKind = bad.count;
    port.FailDetailNumber = bad.lastIndex;
    return text;
}

std::vector<std::string> WriteErrorFiles(std::span<PortRecord> ports, const PortErrorBuffer& errors,
                                         const FlashConfig& flash, const std::string& logDir,
                                         const platform::LocalTime& end) {
    std::vector<std::string> failed;
    // The count is capped at kMaxPorts, so the port index passed to errors.Slot stays within the
    // buffer's ports.
    const std::size_t count = std::min<std::size_t>(ports.size(), kMaxPorts);
    for (std::size_t i = 0; i < count; ++i) {
        PortRecord& port = ports[i];
        const int code = port.FailCode;
        if (port.Present == 0 ||
            (code != kFlashInterfaceTest && code != kPreformat && code != kDownload)) {
            continue;
        }
        const int index = static_cast<int>(i);
        const std::span<const std::uint8_t> slot(errors.Slot(index, code), kPortErrorSlotSize);
        // The text, and so the port's refined codes, are produced before the file is opened.
        const std::string text = ErrorFileText(code, slot, flash, port);
        platform::FileWriter file;
        // The && chain stops at the first failing step, and file.error() then gives that step's
        // reason.
        if (!(file.Open(ErrorFilePath(logDir, end, index, port)) && file.Write(text) &&
              file.Close()))
            failed.push_back(file.error());
    }
    return failed;
}

}  // namespace kv
