#include "cli/WatchLines.h"

#include "cli/StateLine.h"

TWatchLines::TWatchLines(TTargetList& targets) : FTargets(targets) {
    FTargets.OnChange = [this](TTargetList& sender) { TargetsChange(sender); };
}

TWatchLines::~TWatchLines() {
    FTargets.OnChange = nullptr;
}

void TWatchLines::TargetsChange(TTargetList& sender) {
    ++FRound;
    for (int i = 0; i < sender.Count(); ++i) {
        Seen(sender.Path(i), sender.State(i));
    }
    // What was seen before and is no longer listed has gone.
    for (auto it = FSeen.begin(); it != FSeen.end();) {
        if (it->second.round != FRound) {
            PrintStateLine(tsGone, it->first);
            it = FSeen.erase(it);
        } else {
            ++it;
        }
    }
}

void TWatchLines::Seen(const std::string& path, TargetState state) {
    const auto [it, isNew] = FSeen.try_emplace(path, TSeen{state, false, FRound});
    TSeen& seen = it->second;
    seen.round = FRound;
    if (isNew) {
        PrintStateLine(state, path);
        return;
    }
    if (seen.state == state) {
        return;
    }
    const bool roundTrip = state == tsWaiting || state == tsExtracting;
    const bool putBackNow = seen.state == tsExtracting && state == tsWaiting;
    const bool quiet = seen.putBack && roundTrip;
    seen.putBack = (seen.putBack && roundTrip) || putBackNow;
    seen.state = state;
    if (!quiet) {
        PrintStateLine(state, path);
    }
}
