/*
 * Writes a sample station folder for the init command. Arguments are read in one pass, the folder
 * falls back to the command line's station folder, and an existing settings file is refused unless
 * --force is given. The folder lock is taken before writing and held while the files are written.
 * Only the folder's path goes to standard output; every refusal is a message on standard error
 * with the refused-action status.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "station/station_folder_lock.h"
#include "tools/sample_station.h"

namespace kv::cli {

// init FOLDER [--drives N] [--force]: writes a sample station folder; one
// that already holds a station only with --force, and never one a running
// station uses.
int RunInit(const CommandLine& line) {
    std::string folder;
    bool force = false;
    tools::SampleOptions options;
    for (std::size_t i = 0; i < line.args.size(); ++i) {
        const std::string& arg = line.args[i];
        // A trailing --drives with no value fails this test and falls to the last branch, where it
        // is reported as an unexpected argument.
        if (arg == "--drives" && i + 1 < line.args.size()) {
            char* end = nullptr;
            const long drives = std::strtol(line.args[++i].c_str(), &end, 10);
            // An empty value leaves end on its terminator and parses as 0, so it is refused by the
            // range check.
            if (end == nullptr || *end != '\0' || drives < 1 || drives > 50) {
                std::fprintf(stderr, "init: --drives takes a number from 1 to 50\n");
                return kExitRefusedAction;
            }
            options.drives = static_cast<int>(drives);
        } else if (arg == "--force") {
            force = true;
        } else if (folder.empty() && arg.rfind("--", 0) != 0) {
            folder = arg;
        } else {
            std::fprintf(stderr, "init: unexpected argument '%s'\n", arg.c_str());
            return kExitRefusedAction;
        }
    }
    if (folder.empty())
        folder = line.stationFolder;
    if (folder.empty()) {
        std::fprintf(stderr, "init: name the folder to write\n");
        return kExitRefusedAction;
    }
    const std::string settings = folder + "/REVODEDE.ini";
    // Anything at that path counts, not only a regular file.
    if (!force && platform::KindOfFile(settings) != platform::FileKind::kMissing) {
        std::fprintf(stderr, "init: %s already holds a station (%s); --force writes over it\n",
                     folder.c_str(), settings.c_str());
        return kExitRefusedAction;
    }
    // Held while the files are written, so a station cannot start on a
    // half-written folder either.
    platform::InstanceLockRefusal refusal = platform::InstanceLockRefusal::kHeld;
    const auto lock = LockStationFolder(folder, &refusal);
    if (!lock) {
        if (refusal == platform::InstanceLockRefusal::kHeld)
            std::fprintf(stderr, "init: a running station uses %s\n", folder.c_str());
        else
            std::fprintf(stderr, "init: cannot take the folder lock in %s\n",
                         platform::LockFolder().c_str());
        return kExitRefusedAction;
    }
    std::string error;
    if (!tools::WriteSampleStation(folder, options, error)) {
        std::fprintf(stderr, "init: %s\n", error.c_str());
        return kExitRefusedAction;
    }
    // Standard output carries only the folder, so a script can take it from there.
    std::printf("%s\n", folder.c_str());
    return kExitDone;
}

}  // namespace kv::cli
