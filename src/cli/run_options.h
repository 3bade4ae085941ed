// The options of the run command: what the window's controls and dialogs
// would fill before START. Words that are no option are left to the
// automation switches, which are read from the whole command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_ui.h"
#include "station/rd_page.h"

namespace kv::cli {

struct RunOptions {
    OperatorAnswers answers;  // --sn, --wwn, --ppid, --password
    std::optional<TableTransfer> table;
    std::string tableFile;
    bool claimNew = false;
    std::optional<int> repeat;        // "Repeat Times"
    std::optional<bool> ignoreError;  // RadioGroupIgnoreError: "Enable" true
    std::optional<std::string> workOrder;
    std::optional<std::string> partNumber;
    std::optional<std::string> weekCode;
    std::optional<std::string> title;
    bool specialMode = false;
};

// False with `error` naming the option when the arguments are not well formed.
bool ParseRunOptions(const std::vector<std::string>& args, RunOptions& options, std::string& error);

}  // namespace kv::cli
