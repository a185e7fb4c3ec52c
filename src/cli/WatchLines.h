#pragma once

#include "Main/TargetList.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

class TExtractThread;

// Prints a line for each real change of an archive's state: waiting when the
// look at the folder finds it, extracting once this copy has claimed it (not
// when another running copy holds it), done or failed with the reason when an
// attempt ends, gone when it leaves the list. The worker's own round trips (a
// hidden archive put back on every pass, a failed one re-queued while it waits
// out its pause) change nothing a reader needs to know and print nothing.
class TWatchLines {
public:
    TWatchLines(TTargetList& targets, TExtractThread& worker);
    ~TWatchLines();
    TWatchLines(const TWatchLines&) = delete;
    TWatchLines& operator=(const TWatchLines&) = delete;

    // Called once, the first time a line cannot be written.
    std::function<void()> OnOutputClosed;

private:
    void TargetsChange(TTargetList& sender);
    void Print(TargetState state, const std::string& path, const std::string& reason = {});

    TTargetList& FTargets;
    TExtractThread& FWorker;
    // The paths listed at the last change, each with the round it was last seen in.
    std::unordered_map<std::string, std::uint64_t> FSeen;
    std::uint64_t FRound = 0;
    bool FClosed = false;
};
