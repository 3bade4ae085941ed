// kvstation-cli [--dir FOLDER] COMMAND [ARGS]: the station without its window.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/command_identify.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"

namespace {

// Only prints; each caller chooses the exit status itself, 0 for --help and 2 for a usage error.
void PrintUsage() {
    std::fprintf(
        stderr,
        "usage: kvstation-cli [--dir FOLDER] [--fixture FILE] COMMAND [ARGS]\n"
        "  --fixture FILE            drive the virtual fixture of FILE (default:\n"
        "                            Fixture.ini of the station folder when it exists)\n"
        "commands:\n"
        "  init FOLDER [--drives N]  write a sample station folder with N drives\n"
        "  settings                  load the settings, print them, save them\n"
        "  scan                      find the drives and print the port table\n"
        "  remove                    safely remove every present drive\n"
        "  identify PORT             print the IDENTIFY data of the drive on PORT\n"
        "  run [OPTIONS] [SWITCHES]  wait for START as the automation timer does, press it\n"
        "                            (every repetition of a batch) and print each port's\n"
        "                            result and the yield; Ctrl-C is the stop button\n"
        "    --sn PORT=TEXT          answer the serial-number input box of PORT (1-50)\n"
        "    --wwn PORT=TEXT         answer the WWN or UID input box of PORT\n"
        "    --ppid PORT=TEXT        answer the PPID input box of PORT\n"
        "    --table get-def|put-def|get-later|put-later FILE\n"
        "                            transfer a table of the first drive (the \"RD\" page)\n"
        "    --claim-new             rebuild only (the \"RD\" page's claim-new box)\n"
        "    --repeat N              \"Repeat Times\" of batch mode\n"
        "    --ignore-error enable|disable\n"
        "                            \"Ignore Error\" of batch mode (default enable)\n"
        "    --work-order TEXT, --part-number TEXT, --week-code TEXT\n"
        "                            the log columns; the Work Order form's fields\n"
        "    --title TEXT            the Title form's serial number (with \"ShowTitle\")\n"
        "    --special-mode          enter special mode (the settings lock must be open)\n"
        "    --password TEXT         open a closed settings lock\n"
        "    switches: AutoExecute AutoExecuteQuit CaptureAppImage SingleExecuteResult\n"
        "  reset-yield               set the yield counters to 0 and print the yield\n"
        "exit status: 0 every drive passed, 1 a drive failed, 2 the action was refused\n"
        "             or did not start, 3 the station refused to start\n");
}

// The backend of the commands that reach drives: the virtual fixture when one
// is named or the station folder holds "Fixture.ini", otherwise the host.
// False with a message when the fixture cannot be loaded.
bool SelectBackend(const std::string& fixtureFile,
                   std::unique_ptr<kv::platform::SimPlatform>& sim) {
    // Called after main has entered the station folder, so the relative "Fixture.ini" is looked up
    // there, and an explicit fixture was made absolute beforehand.
    std::string file = fixtureFile;
    // The error_code overload makes a failed check count as no file instead of throwing.
    std::error_code ec;
    if (file.empty() && std::filesystem::is_regular_file("Fixture.ini", ec)) {
        file = "Fixture.ini";
    }
    if (file.empty()) {
        return true;
    }
    std::string error;
    sim = kv::platform::SimPlatform::Load(file, error);
    // A null result means Load failed and filled error; nothing is installed then, so sim stays
    // null and BackendScope does nothing.
    if (sim == nullptr) {
        std::fprintf(stderr, "cannot load the fixture %s: %s\n", file.c_str(), error.c_str());
        return false;
    }
    kv::platform::SetCurrent(sim.get());
    return true;
}

// The backend stays installed for the whole command and is taken down last.
struct BackendScope {
    std::unique_ptr<kv::platform::SimPlatform> sim;
    // The destructor body runs before the member sim is destroyed, so the current backend is
    // cleared while the SimPlatform still exists.
    ~BackendScope() {
        // Only when a fixture was installed; with the host backend nothing was set here.
        if (sim != nullptr) {
            kv::platform::SetCurrent(nullptr);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace kv::cli;
    CommandLine line;
    // Every argument, program name included, joined by single spaces; the automation switches are
    // looked for in this text.
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            line.whole += ' ';
        line.whole += argv[i];
    }
    int i = 1;
    // Only options before the command are read here; the first word without "--" becomes the
    // command and ends the loop.
    while (i < argc && line.command.empty()) {
        const std::string arg = argv[i++];
        // The i < argc test means a trailing "--dir" or "--fixture" with no value falls through to
        // the unknown-option branch.
        if (arg == "--dir" && i < argc) {
            line.stationFolder = argv[i++];
        } else if (arg == "--fixture" && i < argc) {
            line.fixtureFile = argv[i++];
        } else if (arg == "--help" || arg == "-h") {
            PrintUsage();
            return kExitDone;
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "unknown option '%s'\n", arg.c_str());
            PrintUsage();
            return kExitRefusedAction;
        } else {
            line.command = arg;
        }
    }
    // Everything after the command, options included, goes to the command unchanged, so a "--dir"
    // placed after it is not read here.
    for (; i < argc; ++i)
        line.args.emplace_back(argv[i]);
    if (line.command.empty()) {
        PrintUsage();
        return kExitRefusedAction;
    }
    // init is dispatched before the folder change, so its FOLDER argument stays relative to the
    // caller's folder.
    if (line.command == "init")
        return RunInit(line);

    // Every other command runs in the station folder: relative names of the
    // station (the debug log, dumps) land there.
    // A fixture named relative to the caller's folder stays that file.
    if (!line.fixtureFile.empty()) {
        std::error_code abs;
        // Resolved against the caller's folder, which only holds until current_path changes below;
        // on an error the name is left as given.
        const std::filesystem::path absolute = std::filesystem::absolute(line.fixtureFile, abs);
        if (!abs)
            line.fixtureFile = absolute.string();
    }
    std::string folder = line.stationFolder.empty() ? kv::platform::Current().ExecutableFolder()
                                                    : line.stationFolder;
    std::error_code ec;
    // A folder that cannot be entered ends the command with status 3 before any backend is chosen.
    std::filesystem::current_path(folder, ec);
    if (ec) {
        std::fprintf(stderr, "cannot enter the station folder %s: %s\n", folder.c_str(),
                     ec.message().c_str());
        return kExitRefusedStart;
    }
    // Stores the absolute form of the folder just entered, even when --dir was relative.
    kv::platform::SetStationFolder(std::filesystem::current_path(ec).string());

    // settings is dispatched before the backend is chosen, so it never loads a fixture.
    if (line.command == "settings")
        return RunSettings(line);

    // Destroyed on each return below, only after the chosen command has finished.
    BackendScope backend;
    if (!SelectBackend(line.fixtureFile, backend.sim))
        return kExitRefusedStart;
    if (line.command == "scan")
        return RunScan(line);
    if (line.command == "remove")
        return RunRemove(line);
    if (line.command == "identify")
        return RunIdentifyCommand(line);
    if (line.command == "run")
        return RunProduction(line);
    if (line.command == "reset-yield")
        return RunResetYield(line);
    // Reached only when no command matched; the backend scope still ends normally.
    std::fprintf(stderr, "unknown command '%s'\n", line.command.c_str());
    PrintUsage();
    return kExitRefusedAction;
}
