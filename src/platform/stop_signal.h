// The interrupt and termination signals as a stop request: the first SIGINT or
// SIGTERM only raises a flag that the station takes at its next look, so that
// the run ends in order; a second one ends the process as usual.
#pragma once

namespace kv::platform {

// Installs the handlers for SIGINT and SIGTERM.
void InstallStopSignals();

// True once for a signal that arrived since the last call.
bool TakeStopSignal();

// True while a signal waits to be taken.
bool StopSignalPending();

}  // namespace kv::platform
