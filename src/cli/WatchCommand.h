#pragma once

#include "Main/WatchSettings.h"

namespace platform {
class TerminationSignals;
}

// Exit statuses of watch beside 0 (ended by SIGTERM or SIGINT) and 2 (bad input).
constexpr int kOutputClosedStatus = 1;
// As a shell reports a program ended by SIGHUP; a service manager that
// restarts on failure starts it again, with the settings read anew.
constexpr int kHangUpStatus = 128 + 1;

// Watches settings.TargetDirPath for the kinds selected, with the window's
// scan, worker and timing, printing every change of an archive's state, until
// a termination signal arrives or standard output is closed; then the pass
// under way completes. Says on standard error what it watches, and when the
// folder cannot be read any more (and again when it can). Returns the exit
// status. The folder must be readable when it starts. With keep, unpacked
// archives stay where they are.
int RunWatch(const TWatchSettings& settings, bool keep,
             platform::TerminationSignals& terminationSignals);
