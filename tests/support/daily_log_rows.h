// The rows of a log folder's daily logs, read as the station wrote them, for
// tests that check the record after faults and kills: every line must end
// with CR LF and have as many cells as its header.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/whole_file.h"

namespace kv::test {

struct DailyLogRows {
    // Each row as header text (blanks dropped) -> cell, in file order.
    std::vector<std::map<std::string, std::string>> rows;
    bool whole = true;  // no line cut, glued or without its CR LF
    std::string text;   // the logs' bytes, for messages
};

inline std::string Trimmed(const std::string& cell) {
    const auto first = cell.find_first_not_of(' ');
    const auto last = cell.find_last_not_of(' ');
    return first == std::string::npos ? "" : cell.substr(first, last - first + 1);
}

inline std::vector<std::string> TabCells(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        cells.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos)
            return cells;
        at = tab + 1;
    }
}

// Reads the daily logs ("YYYYMMDD_NNN.txt") of `logDir` in name order.
inline DailyLogRows ReadDailyLogRows(const std::string& logDir) {
    DailyLogRows out;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(logDir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() == 16 && name[8] == '_')
            names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string text = ReadWholeFile(name);
        out.text += text;
        std::vector<std::string> header;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos) {
                out.whole = false;
                break;
            }
            const std::string line = text.substr(at, end - at);
            at = end + 2;
            std::vector<std::string> cells = TabCells(line);
            if (line.rfind("  No.", 0) == 0) {
                header.clear();
                for (const std::string& cell : cells)
                    header.push_back(Trimmed(cell));
                continue;
            }
            if (cells.size() != header.size() || line.find('\n') != std::string::npos ||
                line.find('\r') != std::string::npos) {
                out.whole = false;
                continue;
            }
            std::map<std::string, std::string> row;
            for (std::size_t i = 0; i < header.size(); ++i)
                row[header[i]] = cells[i];
            out.rows.push_back(std::move(row));
        }
    }
    return out;
}

}  // namespace kv::test
