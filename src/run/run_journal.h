// The run journal: what a run is about to add to its records, written in one
// atomic step before the rows go to the daily log and removed once the rows
// and the yield file both hold the run. A station killed in between finds the
// journal at its next start and completes the record: the rows (or the part a
// cut write left out) are appended and the yield file gets the run's counters,
// so the daily log and the yield never disagree about a run.
#pragma once

#include <string>

#include "model/yield_counters.h"

namespace kv {

inline constexpr char kRunJournalFile[] = "RunJournal.jnl";

struct RunJournal {
    std::string logPath;   // the daily log the rows go to
    long long offset = 0;  // its size before them
    std::string chunk;     // the bytes added to it in one write: line end, header, rows
    YieldCounters before;  // the counters before the run
    YieldCounters after;   // the counters once the run is counted
};

std::string RunJournalPath(const std::string& logDir);

// The journal as stored: a version line, then each field with its length, so
// that any byte of a path or a row is kept as it is; "end" closes it.
std::string EncodeRunJournal(const RunJournal& journal);
// False when the text is not a whole journal.
bool DecodeRunJournal(const std::string& text, RunJournal& journal);

// Written, flushed and renamed into place, with the folder synced.
bool WriteRunJournal(const std::string& logDir, const RunJournal& journal, std::string& error);
// Removes the journal and syncs the folder: the run is on record.
bool RemoveRunJournal(const std::string& logDir, std::string& error);

// What the next start found and did.
struct RunRecovery {
    bool found = false;       // a journal was there
    bool damaged = false;     // it could not be read as a journal; it was set aside
    bool completed = false;   // the log and the yield file hold the run; journal removed
    bool rowsAdded = false;   // rows (or the missing end of a cut write) were appended
    bool yieldSaved = false;  // the yield file had to be brought to the run's counters
    YieldCounters yield;      // the counters to go on with: the journal's `after`
    std::string error;        // names the file and the reason when not completed
};

// Completes the run a journal in `logDir` describes. Without a journal it
// finds nothing and changes nothing.
RunRecovery RecoverInterruptedRun(const std::string& logDir);

// Ends a daily log whose last byte is not LF (a row a crash cut off) with
// CR LF (LF alone after a CR), so that the next row starts on its own line. A missing or empty file
// is left alone. False, with `error`, when the file cannot be read or written.
bool EndCutRow(const std::string& path, std::string& error);

}  // namespace kv
