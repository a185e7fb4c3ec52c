#pragma once

#include <string>
#include <vector>

namespace platform {
class TerminationSignals;
}

// Unpacks each archive, in order, through the window's worker (its file
// checks, the extraction step, the run log) and prints the last state of
// each. Returns 0 when every archive is done, 1 otherwise. A termination
// signal lets the pass under way complete and leaves the rest waiting. With
// keep, unpacked archives stay where they are.
int RunUnpack(const std::vector<std::string>& archives, bool keep,
              platform::TerminationSignals& terminationSignals);
