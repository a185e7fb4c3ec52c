#include "cli/WatchLines.h"

#include "Main/ExtractThread.h"
#include "cli/StateLine.h"

TWatchLines::TWatchLines(TTargetList& targets, TExtractThread& worker)
    : FTargets(targets), FWorker(worker) {
    FTargets.OnChange = [this](TTargetList& sender) { TargetsChange(sender); };
    FWorker.OnClaimed = [this](const std::string& path) { Print(tsExtracting, path); };
    FWorker.OnAttempt = [this](const std::string& path, TargetState outcome,
                               const std::string& report) {
        if (outcome == tsDone) {
            Print(tsDone, path);
        } else if (outcome == tsFailed) {
            const std::string reason = FailureReason(report);
            Print(tsFailed, path, reason.empty() ? "the archiver gave no reason" : reason);
        }
        // Not ready or gone: the list says what follows.
    };
}

TWatchLines::~TWatchLines() {
    FTargets.OnChange = nullptr;
    FWorker.OnClaimed = nullptr;
    FWorker.OnAttempt = nullptr;
}

void TWatchLines::TargetsChange(TTargetList& sender) {
    // Each change is one step of the list's: most set a state or move an
    // entry, one appends at the end. Only a removal, or what cannot be told
    // apart, needs a look at every entry: with a thousand archives listed,
    // one at every change was most of what this thread did.
    const auto count = static_cast<std::size_t>(sender.Count());
    if (count == FSeen.size() &&
        (count == 0 || FSeen.contains(sender.Path(static_cast<int>(count) - 1)))) {
        return;
    }
    if (count == FSeen.size() + 1) {
        const auto [it, isNew] =
            FSeen.try_emplace(sender.Path(static_cast<int>(count) - 1), FRound);
        if (isNew) {
            Print(tsWaiting, it->first);
            return;
        }
    }
    ++FRound;
    for (int i = 0; i < sender.Count(); ++i) {
        const auto [it, isNew] = FSeen.try_emplace(sender.Path(i), FRound);
        it->second = FRound;
        if (isNew) {
            Print(tsWaiting, it->first);
        }
    }
    // What was listed before and is no longer has gone.
    for (auto it = FSeen.begin(); it != FSeen.end();) {
        if (it->second != FRound) {
            Print(tsGone, it->first);
            it = FSeen.erase(it);
        } else {
            ++it;
        }
    }
}

void TWatchLines::Print(TargetState state, const std::string& path, const std::string& reason) {
    if (!PrintStateLine(state, path, reason) && !FClosed) {
        FClosed = true;
        if (OnOutputClosed) {
            OnOutputClosed();
        }
    }
}
