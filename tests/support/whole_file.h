// Whole-file reads and writes for tests that look at or edit what the station
// and its fixture keep on disk.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace kv::test {

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Adds the key lines `keys` ("Key=value", each ended by CR LF) to drive
// `drive` (from 1) of a sample fixture file; false when the file names no
// such drive.
inline bool AddDriveKeys(const std::string& fixturePath, int drive, const std::string& keys) {
    std::string text = ReadWholeFile(fixturePath);
    const std::string name = "Name=drive" + std::to_string(drive) + "\r\n";
    const std::size_t at = text.find(name);
    if (at == std::string::npos)
        return false;
    text.insert(at + name.size(), keys);
    WriteWholeFile(fixturePath, text);
    return true;
}

// Gives drive `drive` the fault list `faults`.
inline bool AddDriveFault(const std::string& fixturePath, int drive, const std::string& faults) {
    return AddDriveKeys(fixturePath, drive, "Fault=" + faults + "\r\n");
}

}  // namespace kv::test
