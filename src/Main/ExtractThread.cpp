#include "Main/ExtractThread.h"

#include "Main/Extraction.h"
#include "Main/PlacementCommitter.h"
#include "Utils/EscapedText.h"
#include "Utils/RunLog.h"
#include "platform/FileAttributes.h"
#include "platform/Sleep.h"
#include "unit_archive/ArchieverDllVariants.h"

#include <algorithm>

TExtractThread::TExtractThread(TTargetList& targets, Pacing pacing)
    : FTargets(targets), FPacing(pacing) {}

TExtractThread::~TExtractThread() {
    // The body must be over before the adapters and the list can go.
    Terminate();
    if (Paused()) {
        Resume();
    }
    WaitFor();
}

void TExtractThread::RetryFailedAtOnce() {
    FRetryNow = true;
}

void TExtractThread::Execute() {
    FZipDll = std::make_unique<TArchieverDll7zip32>();
    FLzhDll = std::make_unique<TArchieverDllUnlha32>();
    FCabDll = std::make_unique<TArchieverDllCab32>();
    // An ended commit ends the rest, so its outcome is told at once.
    FCommitter = std::make_unique<PlacementCommitter>([this] { Wake(); });
    FRestUntil = {};

    for (;;) {
        if (Paused() || Terminated()) {
            // A stop holds nothing half told: what was placed is made lasting
            // and reported before the worker pauses or ends.
            FKept.Release();
            EndCommits();
        }
        if (!AtPassTop()) {
            break;
        }
        if (FRetryNow.exchange(false)) {
            FBackoff.ForgetAll();
        }
        if (!RestIfDue()) {
            continue;
        }
        // Nothing that goes wrong in one pass may stop the worker in silence.
        try {
            RunPass();
        } catch (const std::exception& error) {
            EndPassWithError(error.what());
        } catch (...) {
            EndPassWithError("unexpected failure");
        }
    }

    EndCommits();
    FKept.Release();
    FCommitter.reset();
    FZipDll.reset();
    FLzhDll.reset();
    FCabDll.reset();
}

bool TExtractThread::RestIfDue() {
    const auto now = std::chrono::steady_clock::now();
    if (now >= FRestUntil) {
        return true;
    }
    // One wait, not a wake-up every millisecond: the scan finding something
    // ends it, and a pause keeps what is left of it for after the resume.
    if (!Rest(std::chrono::ceil<std::chrono::milliseconds>(FRestUntil - now))) {
        return false;
    }
    FRestUntil = {};
    return true;
}

void TExtractThread::RunPass() {
    // What the last step kept serves this pass's archive only: no
    // scratch folder stays in the watched folder while none is unpacked.
    struct ReleaseUnlessExtracting {
        TExtractThread& thread;
        bool extracting = false;
        ~ReleaseUnlessExtracting() {
            if (!extracting) {
                thread.FKept.Release();
            }
        }
    } scratch{*this};
    // A wake for what the pick below sees anyway must not cut the next rest short.
    ForgetWake();
    ReportCommitted();
    FOutput.clear();
    FOtherParts.clear();
    FIndex = -1;
    FParked.Review(std::chrono::steady_clock::now());
    Synchronize([this] { PickNext(); });
    if (FFileName.empty()) {
        FParked.ForgetDue();
        // A failed archive waits out its pause still shown failed; those
        // that are due are taken at once.
        if (RequeueDueFailures()) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        FRestUntil = now + IdleRest;
        if (const auto next = FParked.NextLook()) {
            FRestUntil = std::min(FRestUntil, *next);
        }
        return;
    }
    if (!platform::FileExists(FFileName)) {
        FBackoff.Forget(FFileName);
        FParked.Forget(FFileName);
        FState = tsGone;
        Synchronize([this] { ReportState(); });
        return;
    }
    // A failed archive that has not changed since waits out its pause.
    if (!FBackoff.Due(FFileName, RetryFingerprintOf(FFileName))) {
        FParked.Forget(FFileName);
        FState = tsFailed;
        Synchronize([this] { ReportState(); });
        return;
    }
    if (TooDeep()) {
        FParked.Forget(FFileName);
        return;
    }

    // The entry shows the arrow only once it is claimed and being unpacked.
    const platform::FileAttributes attributes = platform::GetFileAttributes(FFileName);
    if (!attributes.valid || attributes.hidden) {
        FState = tsHidden;
        Synchronize([this] { ReportState(); });
        FParked.Park(FFileName, ParkedArchives::Why::Hidden);
        return;
    }
    if (FDepth > 0) {
        // It came out of an archive whose step may still be committing: were
        // that taken back, it would have been unpacked from files that go.
        FCommitter->WaitUntilAllEnded();
        if (!platform::FileExists(FFileName)) {
            FState = tsGone;
            ReportOutcome();
            return;
        }
    }
    scratch.extracting = true;
    FState = ExtractEntry(attributes.readOnly);
    if (FState == tsExtracting) {
        // Listed as being unpacked until the committer has ended it.
        FParked.Forget(FFileName);
        return;
    }
    ReportOutcome();
}

void TExtractThread::EndCommits() {
    FCommitter->WaitUntilAllEnded();
    try {
        ReportCommitted();
    } catch (...) {
        // The archives stay listed as being unpacked; their files are placed.
    }
}

void TExtractThread::ReportCommitted() {
    for (CommittedStep& ended : FCommitter->TakeEnded()) {
        FFileName = std::move(ended.fileName);
        FState = ended.state;
        FOutput = std::move(ended.output);
        FOtherParts = std::move(ended.otherParts);
        bool moreWaiting = true;
        Synchronize([&] {
            FIndex = FTargets.IndexOfPath(FFileName);
            moreWaiting = FTargets.IndexOfState(tsWaiting) != -1;
        });
        if (!moreWaiting) {
            // The last archive is told done with nothing of its step left behind.
            FKept.Release();
        }
        ReportOutcome();
    }
}

void TExtractThread::ReportOutcome() {
    if (FState == tsFailed) {
        FBackoff.Failed(FFileName, RetryFingerprintOf(FFileName));
    } else if (FState == tsDone || FState == tsGone) {
        FBackoff.Forget(FFileName);
    }
    for (const std::string& part : FOtherParts) {
        FBackoff.Forget(part);
    }
    Synchronize([this] { ShowOutcome(); });
    if (FState == tsNotReady) {
        FParked.Park(FFileName, ParkedArchives::Why::NotReady);
    } else {
        FParked.Forget(FFileName);
    }
}

bool TExtractThread::TooDeep() {
    if (FDepth <= MaxNesting) {
        return false;
    }
    const std::optional<Fingerprint> now = FingerprintOf(FFileName);
    const auto known = FTooDeep.find(FFileName);
    if (known != FTooDeep.end() && known->second == now) {
        FBackoff.Failed(FFileName, RetryFingerprintOf(FFileName));
        FState = tsFailed;
        Synchronize([this] { ReportState(); });
        return true;
    }
    if (known != FTooDeep.end()) {
        // Changed since: whatever it holds now came from outside.
        FTooDeep.erase(known);
        FDepth = 0;
        return false;
    }
    FTooDeep.emplace(FFileName, now);
    FBackoff.Failed(FFileName, RetryFingerprintOf(FFileName));
    FState = tsFailed;
    // The log's heading names the archive.
    FOutput = "Error: not unpacked: it came out of archives nested " + std::to_string(FDepth) +
              " deep, more than " + std::to_string(MaxNesting) + "; it stays as it is";
    Synchronize([this] { ShowOutcome(); });
    return true;
}

TargetState TExtractThread::ExtractEntry(bool readOnly) {
    const auto claimed = [this] {
        FState = tsExtracting;
        Synchronize([this] {
            if (OnClaimed) {
                OnClaimed(FFileName);
            }
            ReportState();
        });
    };
    return ExtractArchive(
        FFileName, readOnly, {FZipDll.get(), FLzhDll.get(), FCabDll.get()}, FOutput, claimed,
        [this](const std::vector<std::string>& archives) { NoteNested(archives); }, &FOtherParts,
        FCommitter.get(), &FKept, FKeepArchives);
}

void TExtractThread::NoteNested(const std::vector<std::string>& archives) {
    if (archives.empty()) {
        return;
    }
    FNested = archives;
    Synchronize([this] {
        for (const std::string& path : FNested) {
            FTargets.NoteDepth(path, FDepth + 1);
        }
    });
    FNested.clear();
}

void TExtractThread::EndPassWithError(const std::string& what) {
    // The entry ends failed, so it is tried again like any other failure.
    FState = tsFailed;
    FOutput = "Error: " + what;
    try {
        FParked.Forget(FFileName);
        if (!FFileName.empty()) {
            FBackoff.Failed(FFileName, RetryFingerprintOf(FFileName));
        }
        Synchronize([this] { ShowOutcome(); });
    } catch (...) {
        // Nothing more can be done for this pass; the next one starts afresh.
    }
}

void TExtractThread::PickNext() {
    FFileName.clear();
    FDepth = 0;
    FIndex = FTargets.IndexOfState(tsWaiting);
    // What was put aside is passed over until it is due.
    if (FIndex != -1 && !FParked.Empty()) {
        while (FIndex < FTargets.Count() &&
               (FTargets.State(FIndex) != tsWaiting || FParked.Aside(FTargets.Path(FIndex)))) {
            ++FIndex;
        }
        if (FIndex == FTargets.Count()) {
            FIndex = -1;
        }
    }
    if (FIndex != -1) {
        FFileName = FTargets.Path(FIndex);
        FDepth = FTargets.Depth(FIndex);
    }
}

void TExtractThread::ReportState() {
    if (FIndex == -1) {
        return;
    }
    switch (FState) {
    case tsGone:
        FTargets.Delete(FIndex);
        break;
    case tsHidden:
    case tsNotReady:
        // Looked at again once everything before it has had its turn.
        FTargets.SetState(FIndex, tsWaiting);
        FTargets.MoveToEnd(FIndex);
        break;
    default:
        FTargets.SetState(FIndex, FState);
        break;
    }
    // The parts unpacked with a set are done with it, whichever was met;
    // one not listed yet is listed so, and a kept one is not taken again.
    if (FState == tsDone) {
        for (const std::string& part : FOtherParts) {
            if (const int index = FTargets.IndexOfPath(part); index != -1) {
                FTargets.SetState(index, tsDone);
            } else {
                FTargets.Append(part, tsDone);
            }
        }
    }
    if (FPacing == Pacing::ListShown) {
        // Shown within the pause rather than after it, where the worker's
        // next hand-off would wait for the painting.
        const auto pauseEnds = std::chrono::steady_clock::now() + ListPause;
        if (OnListPause) {
            OnListPause();
        }
        platform::SleepUntil(pauseEnds);
    }
}

void TExtractThread::ShowOutcome() {
    // One hand-off: the list's repaint after the state's pause would
    // otherwise hold up a second one for the log.
    TellAttempt();
    ReportState();
    LogOutput();
}

void TExtractThread::TellAttempt() {
    if (OnAttempt && !FFileName.empty()) {
        OnAttempt(FFileName, FState, FOutput);
    }
}

bool TExtractThread::RequeueDueFailures() {
    Synchronize([this] {
        FDueFailures.clear();
        for (int i = 0; i < FTargets.Count(); ++i) {
            if (FTargets.State(i) == tsFailed) {
                FDueFailures.push_back(FTargets.Path(i));
            }
        }
    });
    // Looked at here, not in the UI thread: each is a look at the disk.
    std::erase_if(FDueFailures, [this](const std::string& path) {
        return !FBackoff.Due(path, RetryFingerprintOf(path));
    });
    if (FDueFailures.empty()) {
        return false;
    }
    Synchronize([this] { RequeueFailed(); });
    FDueFailures.clear();
    return true;
}

void TExtractThread::RequeueFailed() {
    for (const std::string& path : FDueFailures) {
        if (const int index = FTargets.IndexOfPath(path);
            index != -1 && FTargets.State(index) == tsFailed) {
            FTargets.SetState(index, tsWaiting);
        }
    }
}

void TExtractThread::LogOutput() {
    if (FOutput.empty()) {
        return;
    }
    // Archives may hold entries of the same name, so each report is headed
    // by the archive it is about. The heading is the worker's, never the
    // report's: a name in a success report could flip its verdict.
    if (FFileName.empty()) {
        AppendLog(FOutput, LogLimit);
    } else {
        AppendLog("Archive: " + EscapedText(FFileName) + "\r\n" + FOutput, LogLimit);
    }
}
