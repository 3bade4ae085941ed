/*
 * Builds and writes a run's result logs. Text helpers format times, file names, status words, the
 * header line and one row per port; `ChooseDailyLog` picks the daily log's index at program start.
 * `WriteRunLogs` first recovers any journal an interrupted run left, then opens the single-run
 * file and the daily log, rolling over once when the log has reached the size limit. It builds all
 * rows, records them in a new journal, and appends them in one write that is truncated back on
 * failure; it then creates the empty marker files. Each file that does not take all its bytes adds
 * an entry to the result; only a daily log that cannot be opened ends the call early.
 */
#include "run/result_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/file_system.h"
#include "run/run_journal.h"

#include "run/file_name_text.h"
#include "run/test_item_catalogue.h"

namespace kv {
namespace {

// Fixed-size fields may fill every byte with no terminator; `strnlen` caps the text at N
// characters.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// An error while checking counts as "does not exist".
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string Format(const char* fmt, int value) {
    char text[32];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

}  // namespace

std::string LogTimeText(const platform::LocalTime& t) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d\t", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

// `%03d` is a minimum width: index 7 gives "_007" and index 1234 gives "_1234".
std::string DailyLogPath(const std::string& logDir, const platform::LocalTime& date, int index) {
    char name[48];
    std::snprintf(name, sizeof name, "%04d%02d%02d_%03d.txt", date.year, date.month, date.day,
                  index);
    return logDir + name;
}

DailyLog ChooseDailyLog(const std::string& logDir, const platform::LocalTime& programStart) {
    DailyLog log{logDir, programStart, 0};
    int n = 0;
    // Counts existing files from index 0 up to the first gap. If _000 and _001 exist, n is 2 and
    // the index is 1; if _001 is at least 83000 bytes, the index becomes 2. With no files, the
    // index is 0.
    while (n <= kDailyLogMaxIndex && Exists(DailyLogPath(logDir, programStart, n)))
        ++n;
    log.index = n > 0 ? n - 1 : 0;
    std::error_code ec;
    const auto size = std::filesystem::file_size(log.Path(), ec);
    if (!ec && size >= static_cast<std::uintmax_t>(kDailyLogSizeLimit))
        ++log.index;
    return log;
}

const char* StatusWord(int status) {
    switch (status) {
        case kItemFailed:
            return "Fail";
        case kItemNotSelected:
            return "----";
        case kItemPassed:
            return "Pass";
        default:
            return "";
    }
}

// Columns follow item id order, not list order. A line repeated in the list gives a repeated
// column, and lines matching no item are ignored.
std::vector<int> LogItemColumns(const std::vector<CheckListLine>& checkList) {
    std::vector<int> columns;
    for (int id = 1; id < kItemCount; ++id) {
        const TestItemRecord& item = LookupTestItem(id);
        if (item.ItemName[0] == '\0')
            continue;
        for (const CheckListLine& line : checkList) {
            if (line.text == item.ItemName)
                columns.push_back(id);
        }
    }
    return columns;
}

RunLogInput MakeRunLogInput(const SettingsBlock& settings, const ProcessSettings& process,
                            const AP_GOLBAL& ap) {
    RunLogInput in;
    in.yieldBefore = settings.Yield;
    in.EnPPID = settings.EnPPID != 0;
    in.EnBatchMode = process.EnBatchMode != 0;
    in.EnDownload = settings.ItemEnabled[kDownload] != 0;
    in.EnDumpFreeBlockInfo = settings.EnDumpFreeBlockInfo != 0;
    in.EnHalvoroLogResult = settings.EnHalvoroLogResult != 0;
    in.SingleExecuteResult = ap.SingleExecuteResult;
    in.workOrder = FieldText(ap.WorkOrder);
    in.partNumber = FieldText(ap.PartNumber);
    in.weekCode = FieldText(ap.WeekCode);
    return in;
}

std::string LogHeaderLine(const std::vector<int>& columns, bool enPpid) {
    std::string line =
        "  No.\t Port.\t     StartTime \t     EndTime \t WorkOrder\t PartNumber\t WeekCode\t"
        " SerialNumber\t";
    if (enPpid)
        line += " PPID\t";
    line += " WWN\t";
    // Each short name is appended as it stands; no separator is added between them.
    for (int id : columns)
        line += LookupTestItem(id).ShortName;
    line += "Result\t\r\n";
    return line;
}

std::string LogRow(const RunLogInput& in, int portIndex, int k, const std::vector<int>& columns,
                   const std::uint8_t* smart) {
    // An index outside `ports` yields an empty row.
    if (portIndex < 0 || static_cast<std::size_t>(portIndex) >= in.ports.size())
        return "";
    const PortRecord& port = in.ports[static_cast<std::size_t>(portIndex)];
    // Numbers continue from the counters, so they never repeat across runs.
    std::string row = Format("%06d\t", std::max(0, in.yieldBefore.TotalTestCount) + k);
    // The port number comes from the index, so absent ports leave gaps; for example, index 4
    // prints "000005".
    row += Format("%06d\t", portIndex + 1);
    row += LogTimeText(in.start);
    row += LogTimeText(in.end);
    row += in.workOrder + "\t" + in.partNumber + "\t" + in.weekCode + "\t";
    row += FieldText(port.SerialNumber) + "\t";
    if (in.EnPPID)
        row += FieldText(port.Ppid) + "\t";
    row += FieldText(port.Wwn) + "\t";
    for (int id : columns) {
        row += StatusWord(port.ItemStatus[id]);
        row += "\t";
    }
    // A failed port shows its reported code's error text instead of a status word.
    if (port.Result == -1)
        row += LookupTestItem(port.ReportedFailCode).ErrorCode;
    else
        row += StatusWord(port.Result);
    row += "\t";
    if (in.EnBatchMode)
        row += Format("Batch Mode Round %d", in.batchRound);
    if (smart != nullptr) {
        for (int e = 0; e < 30; ++e) {
            // There are 30 entries of 12 bytes starting at byte 2. Each entry whose first byte is
            // 0xEB adds bytes 7 and 8 as a big-endian value; entry[7] = 1 and entry[8] = 44 give
            // "\t000300".
            const std::uint8_t* entry = smart + 2 + 12 * e;
            if (entry[0] == 0xEB)
                row += Format("\t%06d", entry[7] * 256 + entry[8]);
        }
    }
    row += "\r\n";
    return row;
}

std::string MarkerFilePath(const std::string& logDir, const PortRecord& port,
                           const platform::LocalTime& end) {
    char stamp[40];
    // Only a `Result` of -1 gives FAIL; any other value gives PASS.
    std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d_%02d%02d%02d_%s.log", end.year, end.month,
                  end.day, end.hour, end.minute, end.second, port.Result == -1 ? "FAIL" : "PASS");
    return logDir + "MP_" + FileNameText(FieldText(port.SerialNumber)) + stamp;
}

std::string ScreenImagePath(const std::string& logDir, const platform::LocalTime& end) {
    char name[48];
    std::snprintf(name, sizeof name, "Image_%02d%02d%02d%02d%02d.jpg", end.month, end.day, end.hour,
                  end.minute, end.second);
    return logDir + name;
}

namespace {

// The daily log opened for the run's rows, with what must come before them.
struct OpenedLog {
    platform::FileWriter file;
    long long size = -1;
    std::string lead;  // CR LF ending a cut row, then the header of a new file
};

bool OpenDailyLog(const std::string& path, const std::string& header, OpenedLog& log) {
    // Checked before opening, because opening to append may create the file, and only a new file
    // gets the header.
    const bool existed = Exists(path);
    if (!log.file.OpenToAppend(path))
        return false;
    log.size = log.file.Size();
    // Cleared so the reopen after a roll-over does not keep the first file's lead.
    log.lead.clear();
    // A row a crash cut off is ended, so the run's first line starts its own.
    const int last = log.file.LastByte();
    if (last >= 0 && last != '\n')
        log.lead = last == '\r' ? "\n" : "\r\n";
    if (!existed)
        log.lead += header;
    return log.size >= 0;
}

// The single-run file holds the last run whole or nothing: a write the disk
// cannot take whole empties it.
void WriteSingleRun(platform::FileWriter& single, const std::string& text, RunLogResult& result) {
    // A failed close after a good write is recorded but leaves the content in place.
    if (single.Write(text) && single.Flush()) {
        if (!single.Close())
            result.Failed(single.error());
        return;
    }
    result.Failed(single.error());
    single.Truncate(0);
    single.Close();
}

}  // namespace

void RunLogResult::Failed(const std::string& what) {
    failedFiles.push_back(what);
}

RunLogResult WriteRunLogs(const RunLogInput& in, DailyLog& log) {
    RunLogResult result;
    const std::vector<int> columns = LogItemColumns(in.checkList);
    const std::string header = LogHeaderLine(columns, in.EnPPID);
    // Ports beyond `kMaxPorts` are ignored, which also keeps indices inside `sataPath`.
    const int portCount = static_cast<int>(std::min<std::size_t>(in.ports.size(), kMaxPorts));

    // A journal left by an earlier run of this program whose rows the disk
    // could not take is completed first, so its rows come before this run's.
    // While it cannot be, it is kept and this run goes without a journal.
    const RunRecovery earlier = RecoverInterruptedRun(log.logDir);
    const bool journalFree = !earlier.found || earlier.completed || earlier.damaged;
    if (!journalFree)
        result.Failed(earlier.error);

    platform::FileWriter single;
    bool singleOpen = false;
    if (in.SingleExecuteResult) {
        singleOpen = single.Open(log.logDir + kSingleExecuteResultFile);
        if (!singleOpen)
            result.Failed(single.error());
    }

    const OperatorMessage failure{kLogFileFailText, kErrorCaption, OperatorIcon::Error};
    OpenedLog daily;
    bool opened = OpenDailyLog(log.Path(), header, daily);
    // The roll-over is a single step; the new index is not size-checked again. `log.index` stays
    // advanced even if the new file fails to open.
    if (opened && daily.size >= kDailyLogSizeLimit) {
        daily.file.Close();
        ++log.index;
        opened = OpenDailyLog(log.Path(), header, daily);
    }
    // On this path no rows, journal or marker files are written, and the single-run file gets only
    // the header.
    if (!opened) {
        result.message = failure;
        result.failedLog = log.Path();
        result.failedLogReason = daily.file.error();
        if (singleOpen)
            WriteSingleRun(single, header, result);
        return result;
    }

    // An empty `readSmart` tests false here, so no row gets SMART columns.
    const bool wantSmart = in.EnDownload && in.EnDumpFreeBlockInfo && in.readSmart;
    std::string rows;
    int k = 0;
    for (int i = 0; i < portCount; ++i) {
        // Absent ports take no row and no number, so k runs 1, 2, 3... over the present ports
        // only.
        if (in.ports[static_cast<std::size_t>(i)].Present == 0)
            continue;
        ++k;
        std::uint8_t sector[512] = {};
        const std::uint8_t* smart = nullptr;
        if (wantSmart && in.sataPath[static_cast<std::size_t>(i)] && in.readSmart(i, sector))
            smart = sector;
        rows += LogRow(in, i, k, columns, smart);
    }

    // The journal says what is about to be added before it is, so that a
    // kill at any point leaves the next start enough to complete the record.
    RunJournal journal;
    journal.logPath = log.Path();
    // The offset is the size before the lead, so the journal's chunk starts exactly where this
    // run's bytes start.
    journal.offset = daily.size;
    journal.chunk = daily.lead + rows;
    journal.before = in.yieldBefore;
    journal.after = in.yieldAfter;
    if (journalFree) {
        std::string journalError;
        result.journalWritten = WriteRunJournal(log.logDir, journal, journalError);
        if (!result.journalWritten)
            result.Failed(journalError);
    }

    // All rows in one write: a row is never split between two writes, and a
    // write the disk could not take whole is taken back.
    if (daily.file.Write(journal.chunk) && daily.file.Flush()) {
        result.written = true;
    } else {
        result.Failed(daily.file.error());
        // Truncating to the earlier size removes the lead and any part of the rows that was
        // written.
        daily.file.Truncate(daily.size);
    }
    // A close failure after a good write also counts as not written.
    if (!daily.file.Close() && result.written) {
        result.written = false;
        result.Failed(daily.file.error());
    }
    if (singleOpen)
        WriteSingleRun(single, header + rows, result);

    if (in.EnHalvoroLogResult) {
        for (int i = 0; i < portCount; ++i) {
            const PortRecord& port = in.ports[static_cast<std::size_t>(i)];
            if (port.Present == 0)
                continue;
            platform::FileWriter marker;
            if (!(marker.Open(MarkerFilePath(log.logDir, port, in.end)) && marker.Close()))
                result.Failed(marker.error());
        }
    }
    return result;
}

}  // namespace kv
