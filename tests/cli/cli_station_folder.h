// A sample station folder for the command-line station's process tests, with
// the settings edits a test needs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"

namespace kv::test {

// A log line's cells between its tabs, with their edge blanks dropped when
// `trim` (the header's texts carry blanks around them).
inline std::vector<std::string> LogCells(const std::string& line, bool trim) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, '\t')) {
        if (trim) {
            const auto first = cell.find_first_not_of(' ');
            const auto last = cell.find_last_not_of(' ');
            cell = first == std::string::npos ? "" : cell.substr(first, last - first + 1);
        }
        cells.push_back(cell);
    }
    return cells;
}

class CliStationFolder : public ::testing::Test {
  protected:
    CliResult Run(const std::string& args) { return RunCli(args, locks.path(), scratch.path()); }
    // "--dir 'STATION' " + `args`.
    CliResult RunIn(const std::string& args) { return Run("--dir '" + Station() + "' " + args); }
    std::string Station() const { return scratch.File("station"); }
    std::string StationFile(const std::string& name) const { return Station() + "/" + name; }

    void Init(int drives) {
        ASSERT_EQ(Run("init '" + Station() + "' --drives " + std::to_string(drives)).status, 0);
    }

    // Sets `key` of `section` in the settings file, replacing its line or
    // adding it at the start of the section.
    void SetKey(const std::string& section, const std::string& key, const std::string& value) {
        const std::string path = StationFile("REVODEDE.ini");
        std::string text = ReadWholeFile(path);
        const std::string line = key + "=" + value + "\r\n";
        const std::size_t at = text.find("\n" + key + "=");
        if (at != std::string::npos) {
            const std::size_t end = text.find('\n', at + 1);
            text.replace(at + 1, end - at, line);
        } else {
            const std::string header = "[" + section + "]\r\n";
            const std::size_t start = text.find(header);
            if (start == std::string::npos)
                text += header + line;
            else
                text.insert(start + header.size(), line);
        }
        WriteWholeFile(path, text);
    }

    // Replaces `from` with `to` in a file of the station folder.
    void Edit(const std::string& name, const std::string& from, const std::string& to) {
        const std::string path = StationFile(name);
        std::string text = ReadWholeFile(path);
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        WriteWholeFile(path, text);
    }

    // Gives drive `drive` (from 1) of the sample fixture the fault list `faults`.
    void InjectFault(int drive, const std::string& faults) {
        ASSERT_TRUE(AddDriveFault(StationFile("Fixture.ini"), drive, faults)) << drive;
    }

    // The station folder's daily log (the first one, by name).
    std::string DailyLog() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(StationFile("log"))) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.size() == 16 && name.substr(8, 1) == "_")
                names.push_back(entry.path().string());
        }
        std::sort(names.begin(), names.end());
        return names.empty() ? "" : ReadWholeFile(names.front());
    }

    // The daily log's last row of `port` (from 1) as header text -> cell,
    // the header's blanks dropped; empty when the port has no row.
    std::map<std::string, std::string> LogRow(int port) const {
        std::istringstream lines(DailyLog());
        std::string line;
        std::vector<std::string> header;
        std::map<std::string, std::string> row;
        char portCell[16];
        std::snprintf(portCell, sizeof portCell, "%06d", port);
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const bool isHeader = line.rfind("  No.", 0) == 0;
            const std::vector<std::string> cells = LogCells(line, isHeader);
            if (isHeader) {
                header = cells;
            } else if (cells.size() > 1 && cells[1] == portCell) {
                row.clear();
                for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i)
                    row[header[i]] = cells[i];
            }
        }
        return row;
    }

    TempFolder scratch{"kv_cli"};
    ScopedLockFolder locks;
};

}  // namespace kv::test
