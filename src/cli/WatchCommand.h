#pragma once

#include "Main/WatchSettings.h"

namespace platform {
class TerminationSignals;
}

// Watches settings.TargetDirPath for the kinds selected, with the window's
// scan, worker and timing, printing every change of an entry's state, until a
// termination signal arrives; then the pass under way completes. Returns the
// exit status, 0. The folder must exist.
int RunWatch(const TWatchSettings& settings, platform::TerminationSignals& terminationSignals);
