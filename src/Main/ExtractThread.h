#pragma once

#include "Main/KeptBetweenSteps.h"
#include "Main/ParkedArchives.h"
#include "Main/RetryBackoff.h"
#include "Main/TargetList.h"
#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class TArchieverDll7zip32;
class TArchieverDllUnlha32;
class TArchieverDllCab32;
class PlacementCommitter;

// The worker: takes the waiting entries one at a time, has each unpacked and
// reports the outcome. It touches the target list only through four short
// steps that run in the UI thread while it waits.
class TExtractThread : public platform::Thread {
public:
    // Whether the worker's list is shown: each reported state is then left on
    // screen for ListPause before the worker goes on.
    enum class Pacing { ListShown, NoList };

    explicit TExtractThread(TTargetList& targets, Pacing pacing = Pacing::ListShown);
    ~TExtractThread() override;

    // The rest taken when nothing is waiting; Wake ends it early.
    static constexpr std::chrono::milliseconds IdleRest{5000};
    static constexpr std::chrono::milliseconds ListPause{10};
    // The run log is rotated when it has reached this size.
    static constexpr std::uint32_t LogLimit = 1048575;
    // An archive found this deep inside others is left as it is, failed: an
    // archive that holds itself would otherwise come apart for ever.
    static constexpr int MaxNesting = 16;

    // Failed archives that have not changed are tried in the next idle round,
    // without the pause their failures have earned (the user pressed start).
    // Any thread may call it.
    void RetryFailedAtOnce();
    // Unpacked archives stay where they are, as read-only ones do. Call it before Resume.
    void KeepArchives() { FKeepArchives = true; }

    // Told in the UI thread, for whoever follows the work closely: when this
    // copy has claimed an archive and starts unpacking it (another copy may
    // hold it instead), and when an attempt ends, with the report the run log
    // gets. A failed archive waiting out its pause makes no attempt. Set them
    // before Resume.
    std::function<void(const std::string& fileName)> OnClaimed;
    std::function<void(const std::string& fileName, TargetState outcome, const std::string& report)>
        OnAttempt;
    // Told in the UI thread when a state just reported starts its pause on the
    // shown list, so that the list can show it at once: the pause counts from
    // here, the showing included. Set it before Resume.
    std::function<void()> OnListPause;

protected:
    void Execute() override;
    // The extraction step of a pass, for FFileName. tsExtracting: the step
    // was handed to the committer, whose outcome is reported when it ends.
    virtual TargetState ExtractEntry(bool readOnly);

private:
    bool RestIfDue();
    void RunPass();
    void ReportOutcome();
    void ReportCommitted();
    void EndCommits();
    void EndPassWithError(const std::string& what);
    void PickNext();
    void ReportState();
    void TellAttempt();
    // The outcome told, shown in the list and logged, on the UI thread.
    void ShowOutcome();
    // Puts the failed entries whose retry is due back to waiting; false when none is.
    bool RequeueDueFailures();
    void RequeueFailed();
    void LogOutput();
    bool TooDeep();
    void NoteNested(const std::vector<std::string>& archives);

    TTargetList& FTargets;
    std::int32_t FIndex = -1;
    std::string FFileName;
    int FDepth = 0;
    std::vector<std::string> FNested;
    TargetState FState = tsWaiting;
    std::string FOutput;
    // The other parts of a cabinet set unpacked with FFileName.
    std::vector<std::string> FOtherParts;
    std::unique_ptr<TArchieverDll7zip32> FZipDll;
    std::unique_ptr<TArchieverDllUnlha32> FLzhDll;
    std::unique_ptr<TArchieverDllCab32> FCabDll;
    std::unique_ptr<PlacementCommitter> FCommitter;
    // The last step's scratch folder and folder listing, for the next archive while there is one.
    KeptBetweenSteps FKept;
    RetryBackoff FBackoff;
    std::vector<std::string> FDueFailures;
    std::atomic<bool> FRetryNow{false};
    const Pacing FPacing;
    bool FKeepArchives = false;
    // When the rest under way ends; a pause keeps it for after the resume.
    std::chrono::steady_clock::time_point FRestUntil{};
    // Hidden and unready archives, left out of the passes until they may have changed.
    ParkedArchives FParked;
    // Archives left too deep, as they were then: said once, tried again only
    // once they change.
    std::unordered_map<std::string, std::optional<Fingerprint>> FTooDeep;
};
