/*
 * Wraps AutomationTimer: Begin stores the autoExecute choice and starts the timer, and Tick polls
 * it, re-scanning the ports whenever a poll counted a retry.
 */
#include "station/auto_start.h"

namespace kv {

void AutoStart::Begin(std::int64_t nowMs, bool autoExecute) {
    autoExecute_ = autoExecute;
    timer_.Start(nowMs);
}

AutoTestAction AutoStart::Tick(std::int64_t nowMs) {
    // Comparing the retry count before and after the poll tells a retry apart from a tick that was
    // not yet due.
    const int retriesBefore = timer_.retries();
    const AutoTestAction action = timer_.Poll(nowMs, ports_.startEnabled(), autoExecute_);
    if (action == AutoTestAction::None && timer_.retries() != retriesBefore) {
        ports_.Rescan();
        ++rescans_;
    }
    return action;
}

}  // namespace kv
