/*
 * Runs the identify command: it checks the port argument, confirms something can find drives,
 * starts the station and reads the IDENTIFY data of the chosen port. The station is closed before
 * any result is reported. Each outcome other than Read prints one message to standard error and
 * ends with the refused-action status, while a read prints the data's text to standard output.
 */
#include "cli/command_identify.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/cli_station.h"
#include "cli/exit_status.h"
#include "station/identify_port.h"
#include "station/station.h"

namespace kv::cli {
namespace {

// The station port number 1..50 of the first argument; 0 when there is none.
int PortNumberOf(const CommandLine& line) {
    if (line.args.empty()) {
        return 0;
    }
    const std::string& text = line.args.front();
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first non-digit, so "3x" leaves end on 'x' and is refused, as are an
    // empty text and numbers outside 1..50; "07" gives 7.
    if (text.empty() || end == nullptr || *end != '\0' || n < 1 || n > 50) {
        return 0;
    }
    return static_cast<int>(n);
}

}  // namespace

int RunIdentifyCommand(const CommandLine& line) {
    const int number = PortNumberOf(line);
    if (number == 0) {
        std::fprintf(stderr, "identify: give a port number from 1 to 50\n");
        return kExitRefusedAction;
    }
    // The station starts and finds its drives as it does at start-up.
    if (!CliStation::DrivesReachable())
        return kExitRefusedStart;
    CliStation cli;
    if (!cli.Start())
        return kExitRefusedStart;
    Station& station = cli.station();
    IdentifyData data;
    // Ports are numbered from 1 on the command line and from 0 in the station.
    const IdentifyReadOutcome outcome = ReadIdentifyOfPort(station, number - 1, data);
    // Closing before the switch means every return below leaves the station closed.
    station.Close();
    switch (outcome) {
        case IdentifyReadOutcome::Read:
            break;
        case IdentifyReadOutcome::NoDrive:
            std::fprintf(stderr, "identify: no drive on port %d\n", number);
            return kExitRefusedAction;
        case IdentifyReadOutcome::UsbPath:
            std::fprintf(stderr,
                         "identify: port %d takes vendor commands over USB; IDENTIFY DEVICE is "
                         "not sent there\n",
                         number);
            return kExitRefusedAction;
        case IdentifyReadOutcome::Failed:
            std::fprintf(stderr, "identify: IDENTIFY DEVICE failed on port %d\n", number);
            return kExitRefusedAction;
    }
    const std::string text = IdentifyText(data);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitDone;
}

}  // namespace kv::cli
