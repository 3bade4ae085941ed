// The station as the drive commands of the command-line station start it: the
// start-up of the window (single instance, settings, parts list), the port
// limit and the device re-scan that follows it.
#pragma once

#include "cli/cli_ui.h"
#include "station/station.h"
#include "station/station_ports.h"

namespace kv::cli {

class CliStation {
  public:
    CliStation() : station_(ui_), ports_(station_) {}

    // Starts the station and its ports. False when the station refused to
    // start: a second instance is announced on standard error, more than 50
    // hub ports with the port-limit message, a network drive not at all.
    bool Start();
    // True when the machine has something that finds drives: a virtual fixture
    // or a device backend. Otherwise says so on standard error; the commands
    // that reach drives then end with the start refused.
    static bool DrivesReachable();

    Station& station() { return station_; }
    CliUi& ui() { return ui_; }
    StationPorts& ports() { return ports_; }

  private:
    CliUi ui_;
    Station station_;
    StationPorts ports_;
};

}  // namespace kv::cli
