/*
 * Stores, reads and replays the run journal that guards the daily log and the yield file.
 * EncodeRunJournal writes length-prefixed fields, which the local Reader parses back strictly in
 * order, and WriteRunJournal puts them in place atomically before a run's rows are added. At the
 * next start RecoverInterruptedRun decodes the journal and appends only the part of the chunk the
 * log lacks. It then brings the yield file to the journal's `after` counters and removes the
 * journal last; a journal that does not decode is renamed aside. EndCutRow separately ends a log
 * row that was left without its line end.
 */
#include "run/run_journal.h"

#include <cstdint>

#include "platform/file_system.h"
#include "run/yield_file.h"

namespace kv {
namespace {

// Decoding demands this exact first line, so a journal of another layout, or one cut at its start,
// is treated as damaged.
constexpr char kVersionLine[] = "KV run journal 1\n";
constexpr char kDamagedSuffix[] = ".damaged";

std::string CountersText(const YieldCounters& y) {
    return std::to_string(y.TotalTestCount) + " " + std::to_string(y.NumberOfPass);
}

// Reads the journal's fields in order; every read checks the text's end.
class Reader {
  public:
    // Keeps a reference to the text, so the string must outlive the reader; reading starts at 0
    // and only moves forward.
    explicit Reader(const std::string& text) : text_(text) {}

    bool Literal(const std::string& expected) {
        // A tail shorter than `expected` compares unequal, so a check near the end fails instead
        // of reading past it.
        if (text_.compare(at_, expected.size(), expected) != 0)
            return false;
        at_ += expected.size();
        return true;
    }
    // "NAME <digits>[ <digits>]\n": the numbers after the name.
    bool Numbers(const std::string& name, long long* first, long long* second) {
        if (!Literal(name + " "))
            return false;
        if (!Number(first))
            return false;
        if (second != nullptr && !(Literal(" ") && Number(second)))
            return false;
        return Literal("\n");
    }
    // "NAME <length>\n<bytes>\n".
    bool Field(const std::string& name, std::string& value) {
        long long length = 0;
        // The length is checked against what remains before the substring is taken, so "rows
        // 5\nab" fails rather than giving a short field.
        if (!Numbers(name, &length, nullptr) ||
            static_cast<unsigned long long>(length) > text_.size() - at_)
            return false;
        value = text_.substr(at_, static_cast<std::size_t>(length));
        at_ += static_cast<std::size_t>(length);
        return Literal("\n");
    }
    bool AtEnd() const { return at_ == text_.size(); }

  private:
    bool Number(long long* value) {
        const std::size_t start = at_;
        bool negative = false;
        if (at_ < text_.size() && text_[at_] == '-') {
            negative = true;
            ++at_;
        }
        long long n = 0;
        // At most 18 characters, a leading minus sign included, are taken, which keeps n inside
        // long long; a longer number leaves digits behind, and the next Literal then fails.
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && at_ - start < 18) {
            n = n * 10 + (text_[at_] - '0');
            ++at_;
        }
        // A lone "-", or no digit at all, is not a number.
        if (at_ == start + (negative ? 1 : 0))
            return false;
        *value = negative ? -n : n;
        return true;
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

bool Counters(Reader& r, const std::string& name, YieldCounters& counters) {
    long long total = 0;
    long long pass = 0;
    // Values outside the int32 range are refused rather than cut down by the casts below.
    if (!r.Numbers(name, &total, &pass) || total < INT32_MIN || total > INT32_MAX ||
        pass < INT32_MIN || pass > INT32_MAX)
        return false;
    counters.TotalTestCount = static_cast<std::int32_t>(total);
    counters.NumberOfPass = static_cast<std::int32_t>(pass);
    return true;
}

bool SameCounters(const YieldCounters& a, const YieldCounters& b) {
    return a.TotalTestCount == b.TotalTestCount && a.NumberOfPass == b.NumberOfPass;
}

// Appends `bytes` in one write and puts them on the disk; a write that fails
// half-way is cut back, so the log never keeps a part of it.
bool AppendToLog(const std::string& path, const std::string& bytes, std::string& error) {
    platform::FileWriter log;
    if (!log.OpenToAppend(path)) {
        error = log.error();
        return false;
    }
    const long long before = log.Size();
    if (log.Write(bytes) && log.Flush() && log.Close())
        return true;
    error = log.error();
    // A size below 0 means the length before the write is unknown, so nothing is cut back.
    if (before >= 0)
        log.Truncate(before);
    return false;
}

// What the log still needs so that it holds the journal's chunk whole.
std::string MissingPart(const std::string& log, const RunJournal& j) {
    const std::size_t offset = static_cast<std::size_t>(j.offset);
    // Example: offset 1000, a 300-byte chunk and a 1120-byte log give a 120-byte tail; if it
    // matches the chunk's first 120 bytes, the last 180 are returned. A 0-byte tail returns the
    // whole chunk.
    if (j.offset >= 0 && log.size() >= offset) {
        const std::string tail = log.substr(offset);
        // Nothing or the start of the chunk was written: the rest follows.
        if (j.chunk.compare(0, tail.size(), tail) == 0)
            return j.chunk.substr(tail.size());
        // The whole chunk is there (and perhaps more after it).
        if (tail.compare(0, j.chunk.size(), j.chunk) == 0)
            return "";
    }
    // Reached when the offset no longer lines up (the log is shorter, or differs there); a chunk
    // found anywhere in the log counts as written.
    if (log.find(j.chunk) != std::string::npos)
        return "";
    // The log was changed since: the rows go after what it holds now, on a
    // line of their own.
    const bool endsLine = log.empty() || log.back() == '\n';
    const bool chunkStartsLine = j.chunk.rfind("\r\n", 0) == 0;
    // CR LF goes in front only when the log ends mid-line and the chunk does not already begin
    // with CR LF.
    return (endsLine || chunkStartsLine ? "" : "\r\n") + j.chunk;
}

}  // namespace

std::string RunJournalPath(const std::string& logDir) {
    return logDir + kRunJournalFile;
}

std::string EncodeRunJournal(const RunJournal& j) {
    std::string text = kVersionLine;
    // Lengths come before the path and the rows, so any of their bytes, line ends included, come
    // back unchanged through Reader::Field.
    text += "log " + std::to_string(j.logPath.size()) + "\n" + j.logPath + "\n";
    text += "offset " + std::to_string(j.offset) + "\n";
    text += "before " + CountersText(j.before) + "\n";
    text += "after " + CountersText(j.after) + "\n";
    text += "rows " + std::to_string(j.chunk.size()) + "\n" + j.chunk + "\n";
    text += "end\n";
    return text;
}

bool DecodeRunJournal(const std::string& text, RunJournal& journal) {
    Reader r(text);
    RunJournal j;
    long long offset = 0;
    // Fields must appear in the encoded order with nothing after "end"; a negative offset or an
    // empty log path also fails. `journal` is assigned only on success.
    if (!r.Literal(kVersionLine) || !r.Field("log", j.logPath) ||
        !r.Numbers("offset", &offset, nullptr) || offset < 0 || !Counters(r, "before", j.before) ||
        !Counters(r, "after", j.after) || !r.Field("rows", j.chunk) || !r.Literal("end\n") ||
        !r.AtEnd() || j.logPath.empty())
        return false;
    j.offset = offset;
    journal = std::move(j);
    return true;
}

bool WriteRunJournal(const std::string& logDir, const RunJournal& journal, std::string& error) {
    return platform::ReplaceFileAtomically(RunJournalPath(logDir), EncodeRunJournal(journal),
                                           error);
}

bool RemoveRunJournal(const std::string& logDir, std::string& error) {
    return platform::RemoveFile(RunJournalPath(logDir), error) &&
           platform::SyncFolder(logDir, error);
}

RunRecovery RecoverInterruptedRun(const std::string& logDir) {
    RunRecovery recovery;
    const std::string path = RunJournalPath(logDir);
    std::string text;
    const platform::FileRead read = platform::ReadWholeFile(path, text);
    if (read.missing)
        return recovery;
    recovery.found = true;
    if (!read.ok) {
        recovery.error = path + ": " + read.reason;
        return recovery;
    }
    RunJournal j;
    if (!DecodeRunJournal(text, j)) {
        // A journal that is not whole cannot say what to complete; it is set
        // aside for a person to look at, so it does not block every start.
        recovery.damaged = true;
        std::string renameError;
        if (!platform::RenameFile(path, path + kDamagedSuffix, renameError)) {
            recovery.error = renameError;
            return recovery;
        }
        recovery.error = path + ": not a whole run journal; kept as " + path + kDamagedSuffix;
        return recovery;
    }
    // Set before the log is touched, so the caller has the run's counters even when a later step
    // fails.
    recovery.yield = j.after;

    std::string log;
    const platform::FileRead logRead = platform::ReadWholeFile(j.logPath, log);
    // A daily log that is missing does not stop recovery; only another read failure does.
    if (!logRead.ok && !logRead.missing) {
        recovery.error = j.logPath + ": " + logRead.reason;
        return recovery;
    }
    const std::string missing = MissingPart(log, j);
    if (!missing.empty()) {
        if (!AppendToLog(j.logPath, missing, recovery.error))
            return recovery;
        recovery.rowsAdded = true;
    }
    if (!SameCounters(ReadYieldFile(logDir), j.after)) {
        if (!WriteYieldFile(logDir, j.after)) {
            recovery.error = YieldFilePath(logDir) + ": cannot be written";
            return recovery;
        }
        recovery.yieldSaved = true;
    }
    // The journal goes last: a station stopped during recovery finds it again, and MissingPart
    // then sees the rows already in the log instead of adding them twice.
    if (!RemoveRunJournal(logDir, recovery.error))
        return recovery;
    recovery.completed = true;
    return recovery;
}

bool EndCutRow(const std::string& path, std::string& error) {
    platform::FileWriter log;
    // Checked before opening, so a missing path, or a folder in its place, is left untouched.
    if (platform::KindOfFile(path) != platform::FileKind::kRegular)
        return true;  // nothing to end; a folder in its place is the run's message
    if (!log.OpenToAppend(path)) {
        error = log.error();
        return false;
    }
    const int last = log.LastByte();
    // A value below 0 is handled as an empty file: the file is closed unchanged.
    if (last < 0 || last == '\n') {
        if (log.Close())
            return true;
        error = log.error();
        return false;
    }
    const long long before = log.Size();
    // After a CR only LF is added, which completes the CR LF pair rather than doubling it.
    if (log.Write(last == '\r' ? "\n" : "\r\n") && log.Flush() && log.Close())
        return true;
    error = log.error();
    log.Truncate(before);
    return false;
}

}  // namespace kv
