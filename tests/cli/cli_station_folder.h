// A sample station folder for the command-line station's process tests, with
// the settings edits a test needs.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/cli_runner.h"
#include "support/temp_folder.h"

namespace kv::test {

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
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

    TempFolder scratch{"kv_cli"};
    ScopedLockFolder locks;
};

}  // namespace kv::test
