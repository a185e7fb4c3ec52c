#pragma once

#include "Main/ArchiveFingerprint.h"
#include "platform/Folder.h"
#include "platform/FolderChanges.h"

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

// The archives the worker could only put back (hidden, or not ready yet),
// kept out of its passes until something about them may have changed. Anyone
// who may write the watched folder can plant archives there that never come
// apart; looking at each of them again at once made the idle worker go round
// them for ever. An archive put aside is due again when the kernel reports a
// change to its name (for one not ready, to any name in its folder: a part of
// its set, or the file replacing it), when it may have settled, and otherwise
// at a pace that slows to SlowestLook. A hidden archive whose time has come is
// first compared with what it was: unchanged, it stays aside for longer
// without a pass. Used by the worker only (and by a step it hands to the UI
// thread while it waits).
class ParkedArchives {
public:
    using Clock = std::chrono::steady_clock;
    enum class Why { Hidden, NotReady };

    static constexpr std::chrono::milliseconds FirstLook{1000};
    static constexpr std::chrono::milliseconds SlowestLook{30000};

    // Puts path aside after a look found it so; one not ready is due no sooner
    // than it may have settled. A path put aside again waits longer each
    // time, until it changes.
    void Park(const std::string& path, Why why);
    // Path is no longer put aside (taken, failed, done or gone).
    void Forget(const std::string& path);
    // Takes the reported changes and settles which archives are due now.
    void Review(Clock::time_point now);
    // Whether path is aside as of the last review.
    bool Aside(const std::string& path) const;
    // Forgets the archives due at the last review: called when a pass found
    // none of them waiting, they are no longer listed.
    void ForgetDue();
    // When the next archive aside falls due, or when changes must next be
    // taken for one not ready; nothing when none is aside.
    std::optional<Clock::time_point> NextLook() const;
    bool Empty() const { return parked_.empty(); }

private:
    struct Parked {
        Why why = Why::Hidden;
        std::string folder;
        std::optional<Fingerprint> fingerprint;
        Clock::time_point lookedAt;
        Clock::time_point due;
        int rounds = 0;
    };
    struct Watched {
        std::optional<platform::FolderChanges> changes;
        int parked = 0;
    };

    void Watch(const std::string& folder);
    void Unwatch(const std::string& folder);
    void Changed(Parked& parked);
    void TakeChanges(const std::string& folder, Watched& watched);

    std::unordered_map<std::string, Parked> parked_;
    std::unordered_map<std::string, Watched> watched_; // by folder path
    Clock::time_point reviewedAt_{};
    int notReady_ = 0;
};
