/*
 * Turns the run command's arguments into RunOptions in one left-to-right pass. Words not starting
 * with "--" are skipped for the automation switches; each option takes its value from the next
 * argument, and the first bad one stops the pass with a message in error. A repeated option
 * overwrites the earlier value, per port for the answer maps. Checks that need all options run
 * after the pass.
 */
#include "cli/run_options.h"

#include <cerrno>
#include <cstdlib>
#include <map>

#include "model/port_limits.h"
#include "station/operator_text.h"

namespace kv::cli {
namespace {

// The largest "Repeat Times" the command takes.
constexpr long kMaxRepeat = 100000;

// Digits only, so signs, spaces and hexadecimal forms that strtol would accept are refused first;
// at most nine digits keeps the value below 1,000,000,000, which fits even a 32-bit long. Example:
// "007" gives 7.
bool ParseNumber(const std::string& text, long low, long high, long& value) {
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

// "PORT=TEXT" with PORT 1..50 into the 0-based port's answer.
bool ParsePortText(const std::string& option, const std::string& value,
                   std::map<int, std::string>& answers, std::string& error) {
    // The first '=' splits, so the text may hold more: "3=AB=C" gives answers[2] = "AB=C"; "3="
    // stores an empty text.
    const std::size_t equals = value.find('=');
    long port = 0;
    if (equals == std::string::npos || !ParseNumber(value.substr(0, equals), 1, kMaxPorts, port)) {
        error = option + " takes PORT=TEXT with PORT from 1 to " + std::to_string(kMaxPorts) +
                ", not '" + value + "'";
        return false;
    }
    // Ports are stored from 0, so --sn 1=X fills key 0.
    answers[static_cast<int>(port) - 1] = value.substr(equals + 1);
    return true;
}

std::optional<TableTransfer> TableTransferOf(const std::string& text) {
    if (text == "get-def")
        return TableTransfer::GetDefect;
    if (text == "put-def")
        return TableTransfer::PutDefect;
    if (text == "get-later")
        return TableTransfer::GetLater;
    if (text == "put-later")
        return TableTransfer::PutLater;
    // Only these four lowercase words are known; anything else gives nullopt.
    return std::nullopt;
}

// Texts that end up in log rows and file names hold no control character.
bool CleanText(const std::string& option, const std::string& text, std::string& error) {
    // Returns true at once for text without control characters; only the refusal fills error.
    if (!HoldsControlCharacter(text))
        return true;
    error = option + " holds a control character (TAB, CR, LF or another) and is refused";
    return false;
}

}  // namespace

bool ParseRunOptions(const std::vector<std::string>& args, RunOptions& options,
                     std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option.rfind("--", 0) != 0)
            continue;  // an automation switch, or a word that may hold one
        // The option's value: the next argument, when there is one.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = option + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string text;
        if (option == "--sn" || option == "--wwn" || option == "--ppid") {
            std::map<int, std::string>& answers = option == "--sn"    ? options.answers.sn
                                                  : option == "--wwn" ? options.answers.wwn
                                                                      : options.answers.ppid;
            // The whole PORT=TEXT argument is checked for control characters before it is split at
            // '='.
            if (!value(text) || !CleanText(option, text, error) ||
                !ParsePortText(option, text, answers, error))
                return false;
        } else if (option == "--table") {
            if (!value(text))
                return false;
            options.table = TableTransferOf(text);
            if (!options.table) {
                error =
                    "--table takes get-def, put-def, get-later or put-later, not '" + text + "'";
                return false;
            }
            // --table takes two arguments, the transfer word and the FILE; a missing FILE is
            // refused here rather than by the lambda.
            if (i + 1 >= args.size()) {
                error = "--table needs a FILE after " + text;
                return false;
            }
            options.tableFile = args[++i];
        } else if (option == "--claim-new") {
            options.claimNew = true;
        } else if (option == "--repeat") {
            long n = 0;
            if (!value(text))
                return false;
            if (!ParseNumber(text, 0, kMaxRepeat, n)) {
                error = "--repeat takes a number from 0 to " + std::to_string(kMaxRepeat) +
                        ", not '" + text + "'";
                return false;
            }
            options.repeat = static_cast<int>(n);
        } else if (option == "--ignore-error") {
            if (!value(text))
                return false;
            if (text != "enable" && text != "disable") {
                error = "--ignore-error takes enable or disable, not '" + text + "'";
                return false;
            }
            // Any other word was refused above, so "disable" is the only way to false.
            options.ignoreError = text == "enable";
        } else if (option == "--work-order" || option == "--part-number" ||
                   option == "--week-code" || option == "--title" || option == "--password") {
            // --password skips the control-character check, so the password is stored exactly as
            // given.
            if (!value(text) || (option != "--password" && !CleanText(option, text, error)))
                return false;
            std::optional<std::string>& field = option == "--work-order"    ? options.workOrder
                                                : option == "--part-number" ? options.partNumber
                                                : option == "--week-code"   ? options.weekCode
                                                : option == "--title"       ? options.title
                                                                      : options.answers.password;
            field = text;
        } else if (option == "--special-mode") {
            options.specialMode = true;
        } else {
            error = "unknown option '" + option + "'";
            return false;
        }
    }
    // Checked after the loop so the order of the two options does not matter.
    if (options.table && options.claimNew) {
        error = "--table and --claim-new exclude each other";
        return false;
    }
    return true;
}

}  // namespace kv::cli
