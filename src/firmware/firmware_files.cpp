/*
 * Reads the header fields of system firmware files and builds selection texts, corrupt-file and
 * missing-file messages, and the list of files a download writes. ReadSystemFirmwareInfo is the
 * shared reader. SelectFirmwareFiles and RefuseCorruptFirmwareFiles both judge a file by its
 * Found, Version and Sound results. Messages are collected as OperatorMessage values, not shown.
 * BuildDownloadFileList checks the choice of files and then each path before it records sizes in
 * KiB.
 */
#include "firmware/firmware_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "firmware/firmware_messages.h"
#include "firmware/identify_patch.h"
#include "firmware/program_image.h"
#include "firmware/read_file_field.h"
#include "firmware/system_firmware_file.h"
#include "platform/file_system.h"

namespace kv {
namespace {

std::string Field(const std::string& path, std::size_t offset, std::size_t length) {
    // A field that cannot be read becomes empty text, so a missing field looks the same as a blank
    // one.
    return ReadFileField(path, offset, length).value_or("");
}

// Reads the selected file and adds the corrupt-file message when it fails
// the check outside special mode.
SystemFirmwareInfo InspectFile(const std::string& path, bool specialMode,
                               std::vector<OperatorMessage>& messages) {
    SystemFirmwareInfo info = ReadSystemFirmwareInfo(path);
    // A file that is not found gets no message here, and special mode skips the check entirely.
    if (info.Found && !specialMode && (info.Version.empty() || !info.Sound)) {
        messages.push_back(CorruptFileMessage(path));
    }
    return info;
}

}  // namespace

OperatorMessage CorruptFileMessage(const std::string& path) {
    std::vector<char> text(path.size() + sizeof kCorruptFileFormat + 1);
    std::snprintf(text.data(), text.size(), kCorruptFileFormat, path.c_str());
    return {text.data(), kErrorCaption, OperatorIcon::Error};
}

std::optional<OperatorMessage> RefuseCorruptFirmwareFiles(const FirmwareFileList& list) {
    for (const FirmwareFileEntry& file : list.Files) {
        const SystemFirmwareInfo info = ReadSystemFirmwareInfo(file.Path);
        // Unlike InspectFile, this treats a missing file as corrupt, and the first failing file
        // ends the scan.
        if (!info.Found || info.Version.empty() || !info.Sound) {
            return CorruptFileMessage(file.Path);
        }
    }
    return std::nullopt;
}

SystemFirmwareInfo ReadSystemFirmwareInfo(const std::string& path) {
    SystemFirmwareInfo info;
    std::string bytes;
    // If this read fails, Found stays false and every text field stays empty.
    if (!platform::ReadWholeFile(path, bytes, kIdentifyRevisionOffset + kIdentifyRevisionSize).ok) {
        return info;
    }
    info.Found = true;
    // The text fields are read again from the file by offset; one that fails is left empty without
    // failing the others.
    info.BuildTag = Field(path, kSysBuildTagOffset, kSysBuildTagSize);
    info.Version = Field(path, kSysVersionOffset, kSysVersionSize);
    info.FormatCode = Field(path, kSysFormatCodeOffset, kSysFormatCodeSize);
    info.ModelCode = Field(path, kSysModelCodeOffset, 3);
    std::uint8_t revision[kIdentifyRevisionSize] = {};
    // got counts the bytes the read returned past the revision offset; a file that ends before
    // that offset gives 0 and an empty revision.
    const std::size_t got =
        bytes.size() > kIdentifyRevisionOffset ? bytes.size() - kIdentifyRevisionOffset : 0;
    std::memcpy(revision, bytes.data() + std::min(bytes.size(), kIdentifyRevisionOffset), got);
    // An odd count is cut to even so only whole byte pairs are unswapped, e.g. 7 bytes decode as
    // 6.
    info.Revision = AtaStringText(revision, got - got % 2);
    info.Sound = IsSoundSystemFirmwareFile(path);
    return info;
}

std::string GroupedVersion(const std::string& version) {
    // Missing parts become empty: "1020" gives "1.02.0" and an empty version gives "..".
    auto part = [&version](std::size_t from, std::size_t count) {
        return from < version.size() ? version.substr(from, count) : std::string();
    };
    return part(0, 1) + "." + part(1, 2) + "." + part(3, 3);
}

FirmwareSelection SelectFirmwareFiles(const FirmwareSelectionInput& input) {
    FirmwareSelection out;
    const std::string name = kSataFirmwareFile;
    std::string status = name;
    // The SATA status panel shows when the file is missing or has a version; a found file with an
    // empty version clears the panel.
    bool showStatus = false;
    if (input.Sata) {
        out.SataBinName = name;
        out.Sata = InspectFile(input.ProgramFolder + name, input.SpecialMode, out.Messages);
        if (!out.Sata.Found || !out.Sata.Version.empty()) {
            showStatus = true;
        }
        if (!out.Sata.Version.empty()) {
            // The revision is appended in parentheses, e.g. revision "R1" gives the file name
            // followed by " (R1)".
            status += " (" + out.Sata.Revision + ")";
        }
    }
    if (input.Usb) {
        out.UsbBinName = UsbFirmwareFileName(name);
        out.Usb =
            InspectFile(input.ProgramFolder + out.UsbBinName, input.SpecialMode, out.Messages);
    }
    out.SerialLabel = input.Usb ? kSerialLabelUsb : kSerialLabelSata;
    // With USB chosen, the lowest serial-number length is 12; otherwise it is 1.
    out.SerialMinLength = input.Usb ? 12 : 1;
    out.StatusText = showStatus ? status : "";
    // The version line describes the SATA file unless only USB is chosen; with neither box chosen
    // it uses the default, empty SATA info.
    const SystemFirmwareInfo& shown = input.Sata || !input.Usb ? out.Sata : out.Usb;
    out.VersionLine = std::string(kDiagnosticProgramFile) + "(" +
                      GroupedVersion(input.ProgramVersion) + "), SYS(" +
                      GroupedVersion(shown.Version) + ") " + shown.BuildTag;
    return out;
}

std::vector<OperatorMessage> CheckProgramImageFiles(const std::string& diagnosticPath,
                                                    const std::string& testPath) {
    std::vector<OperatorMessage> messages;
    // Index 0 is the diagnostic program and 1 is the test program, matching the order of the
    // corrupt texts.
    const std::string* paths[2] = {&diagnosticPath, &testPath};
    const char* corrupt[2] = {kCorruptDiagnosticProgramText, kCorruptTestProgramText};
    for (int i = 0; i < 2; ++i) {
        const std::optional<std::string> version =
            ReadFileField(*paths[i], kProgramVersionOffset, kProgramVersionSize);
        // No field means the file could not be read, which gives a warning. A readable file with
        // an empty version gives the error-level corrupt message. Otherwise nothing is added.
        if (!version) {
            messages.push_back({std::string(kCantFindFilePrefix) + *paths[i], kErrorCaption,
                                OperatorIcon::Warning});
        } else if (version->empty()) {
            messages.push_back({corrupt[i], kErrorCaption, OperatorIcon::Error});
        }
    }
    return messages;
}

FirmwareFileList BuildDownloadFileList(const std::string& programFolder, bool sata, bool usb,
                                       const std::string& sataName, const std::string& usbName,
                                       int pagesPerBlock) {
    FirmwareFileList list;
    const int count = (sata ? 1 : 0) + (usb ? 1 : 0);
    if (count == 0) {
        list.Outcome = FirmwareListOutcome::StartEnds;
        list.Message = OperatorMessage{kNoBinFileText, kMessageCaption, OperatorIcon::Warning};
        return list;
    }
    std::vector<std::string> paths;
    if (sata) {
        paths.push_back(programFolder + sataName);
    }
    if (usb) {
        paths.push_back(programFolder + usbName);
    }
    // Two files are refused when a block has 64 pages or fewer; this is checked before any file is
    // examined.
    if (count == 2 && pagesPerBlock <= 64) {
        list.Outcome = FirmwareListOutcome::StartEnds;
        list.Message =
            OperatorMessage{kBlockPageTooSmallText, kMessageCaption, OperatorIcon::Warning};
        return list;
    }
    for (const std::string& path : paths) {
        std::error_code ec;
        const bool isFile = std::filesystem::is_regular_file(path, ec);
        const std::uintmax_t size = isFile ? std::filesystem::file_size(path, ec) : 0;
        // A path that is not a regular file, or whose size cannot be read, ends the list; entries
        // already added are dropped, so Files is empty on RunEnds.
        if (!isFile || ec) {
            list.Outcome = FirmwareListOutcome::RunEnds;
            list.Files.clear();
            list.Message = OperatorMessage{std::string(kCantOpenPrefix) + path, kMessageCaption,
                                           OperatorIcon::Warning};
            return list;
        }
        FirmwareFileEntry entry;
        entry.Path = path;
        // Rounded up to whole KiB: 1025 bytes give 2 and 0 bytes give 0; results above 32 bits are
        // clamped.
        const std::uintmax_t kib = (size + 1023) / 1024;
        entry.SizeKiB = static_cast<std::uint32_t>(kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : kib);
        list.Files.push_back(entry);
    }
    return list;
}

}  // namespace kv
