/*
 * Keeps a drive's state in a folder. controller.txt holds key=value counters, and log9a.bin,
 * erasecount.bin and smart.bin hold binary areas. Open loads whatever exists and records each
 * file's raw content in onDisk_. SaveFile compares against that record, so unchanged files are not
 * rewritten. Writes go to a .tmp file that is then renamed over the target. Save does nothing
 * until Open has set the folder.
 */
#include "emulator/drive_state.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kv::emu {
namespace {

bool ReadText(const std::filesystem::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        return false;
    }
    // Reads the whole file unchanged, because the file is opened in binary mode.
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Reads a saved area and remembers what the file holds.
bool ReadBlob(const std::filesystem::path& p, std::vector<std::uint8_t>& out, std::size_t max,
              std::map<std::string, std::string>& onDisk) {
    std::string bytes;
    if (!ReadText(p, bytes)) {
        return false;
    }
    // The untruncated content is recorded. A file longer than max therefore differs from the
    // truncated area when next saved, and it is rewritten.
    onDisk[p.filename().string()] = bytes;
    if (bytes.size() > max) {
        bytes.resize(max);
    }
    out.assign(bytes.begin(), bytes.end());
    return true;
}

std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

bool WriteAtomically(const std::filesystem::path& p, const void* data, std::size_t size) {
    // If a write fails partway, the damage stays in the .tmp file and the target keeps its old
    // content.
    const std::filesystem::path tmp = p.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        // Flushing before the state check lets a write error show up before the rename.
        out.flush();
        if (!out) {
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, p, ec);
    return !ec;
}

}  // namespace

bool DriveState::Open(const std::string& folder, bool& created, std::string& error) {
    namespace fs = std::filesystem;
    folder_ = folder;
    std::error_code ec;
    // An existing folder is not an error here.
    fs::create_directories(folder, ec);
    if (ec) {
        error = folder + ": cannot be created";
        return false;
    }
    const fs::path base(folder);
    onDisk_.clear();
    std::string controller;
    // A missing controller.txt counts as a new drive, and the counters keep their defaults.
    created = !ReadText(base / "controller.txt", controller);
    if (!created) {
        onDisk_["controller.txt"] = controller;
        std::istringstream in(controller);
        std::string line;
        // Lines without '=' and unknown keys are skipped. The value is everything after the first
        // '='.
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) {
                continue;
            }
            const std::string key = line.substr(0, eq);
            const std::string value = line.substr(eq + 1);
            try {
                // An empty MaxLba leaves maxLba as it was, matching the empty value Save writes
                // when maxLba is unset.
                if (key == "MaxLba" && !value.empty()) {
                    maxLba = std::stoull(value);
                } else if (key == "PowerUps") {
                    powerUps = static_cast<std::uint32_t>(std::stoul(value));
                } else if (key == "SectorsWritten") {
                    sectorsWritten = std::stoull(value);
                } else if (key == "SectorsRead") {
                    sectorsRead = std::stoull(value);
                }
            } catch (const std::exception&) {
                error = (base / "controller.txt").string() + ": bad value for " + key;
                return false;
            }
        }
    }
    std::vector<std::uint8_t> log;
    if (ReadBlob(base / "log9a.bin", log, kLogPages * 512, onDisk_)) {
        // A short log is padded with zeros to the full size. When the file is missing, log9A keeps
        // its current content.
        log.resize(kLogPages * 512, 0);
        log9A = std::move(log);
    }
    // An area whose file is missing keeps its current content.
    ReadBlob(base / "erasecount.bin", eraseCountArea, 65536, onDisk_);
    ReadBlob(base / "smart.bin", smartSector, 512, onDisk_);
    return true;
}

bool DriveState::SaveFile(const std::string& name, const std::string& content) {
    const auto known = onDisk_.find(name);
    if (known != onDisk_.end() && known->second == content) {
        return true;  // the file holds it already
    }
    if (!WriteAtomically(std::filesystem::path(folder_) / name, content.data(), content.size())) {
        // The record is dropped after a failed write, so the next Save tries again.
        onDisk_.erase(name);
        return false;
    }
    onDisk_[name] = content;
    return true;
}

bool DriveState::Save() {
    if (folder_.empty()) {
        return true;
    }
    std::ostringstream text;
    text << "MaxLba=" << (maxLba ? std::to_string(*maxLba) : std::string()) << "\n";
    text << "PowerUps=" << powerUps << "\n";
    text << "SectorsWritten=" << sectorsWritten << "\n";
    text << "SectorsRead=" << sectorsRead << "\n";
    bool ok = SaveFile("controller.txt", text.str());
    // SaveFile runs before the && test, so every file is still attempted after an earlier one
    // fails.
    ok = SaveFile("log9a.bin", AsText(log9A)) && ok;
    // An empty area writes nothing and leaves any existing file on disk as it is.
    if (!eraseCountArea.empty()) {
        ok = SaveFile("erasecount.bin", AsText(eraseCountArea)) && ok;
    }
    if (!smartSector.empty()) {
        ok = SaveFile("smart.bin", AsText(smartSector)) && ok;
    }
    return ok;
}

}  // namespace kv::emu
