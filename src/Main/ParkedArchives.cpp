/*
 * Keeps a table of archives put aside, each with a due time, and a reference-counted watch on each
 * folder that holds one. Park sets the due time from the number of unchanged rounds, and Review
 * pulls it forward for reported changes or pushes it back for a hidden archive still the same.
 * Review also stores its time in reviewedAt_, against which Aside, ForgetDue and NextLook compare,
 * so their answers hold still between reviews. notReady_ must equal the number of entries parked
 * as NotReady, so each path that adds, alters or erases an entry adjusts it.
 */
#include "Main/ParkedArchives.h"

#include "Main/ArchiveReadiness.h"

#include <algorithm>

namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string PathIn(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

ParkedArchives::Clock::duration Pace(int rounds) {
    // The wait doubles each round until the cap: rounds 0 gives 1 s, 3 gives 8 s, and 5 would give
    // 32 s but is cut to 30 s. Bounding the shift at 16 keeps the product from overflowing however
    // long an archive stays aside.
    const auto pace = ParkedArchives::FirstLook * (1LL << std::min(rounds, 16));
    return std::min<ParkedArchives::Clock::duration>(pace, ParkedArchives::SlowestLook);
}

// How long until an archive last written then has been left alone long enough.
ParkedArchives::Clock::duration SettlingLeft(const Fingerprint& fingerprint) {
    using namespace std::chrono;
    // File times are wall-clock times, so the remainder is worked out on system_clock; only the
    // resulting length is carried over to the steady clock.
    const auto settled = system_clock::time_point(duration_cast<system_clock::duration>(
                             seconds(fingerprint.modified.seconds) +
                             nanoseconds(fingerprint.modified.nanoseconds))) +
                         milliseconds(SettleMilliseconds);
    const auto left = settled - system_clock::now();
    // A time far ahead is a skewed clock: the archive counts as settled.
    if (left <= system_clock::duration::zero() || left > milliseconds(2 * SettleMilliseconds)) {
        return ParkedArchives::Clock::duration::zero();
    }
    return duration_cast<ParkedArchives::Clock::duration>(left);
}

} // namespace

void ParkedArchives::Park(const std::string& path, Why why) {
    const auto now = Clock::now();
    const auto [at, isNew] = parked_.try_emplace(path);
    Parked& parked = at->second;
    if (isNew) {
        parked.folder = FolderOf(path);
        Watch(parked.folder);
    } else {
        ++parked.rounds;
        // The old reason is uncounted before the new one is counted, so an archive going from
        // Hidden to NotReady or back leaves the total right.
        notReady_ -= parked.why == Why::NotReady ? 1 : 0;
    }
    parked.why = why;
    notReady_ += why == Why::NotReady ? 1 : 0;
    parked.fingerprint = FingerprintOf(path);
    parked.lookedAt = now;
    parked.due = now + Pace(parked.rounds);
    if (why == Why::NotReady && parked.fingerprint) {
        parked.due = std::max(parked.due, now + SettlingLeft(*parked.fingerprint));
    }
}

void ParkedArchives::Forget(const std::string& path) {
    const auto at = parked_.find(path);
    if (at == parked_.end()) {
        return;
    }
    notReady_ -= at->second.why == Why::NotReady ? 1 : 0;
    // Unwatch comes before the erase because its argument refers to the folder string inside the
    // entry.
    Unwatch(at->second.folder);
    parked_.erase(at);
}

void ParkedArchives::Review(Clock::time_point now) {
    // Changes are taken first: they can make an archive due, and the loop below then compares it
    // in this same review.
    for (auto& [folder, watched] : watched_) {
        TakeChanges(folder, watched);
    }
    for (auto& [path, parked] : parked_) {
        if (parked.due > now || parked.why != Why::Hidden) {
            continue;
        }
        // Only a hidden archive that changed can be anything but hidden now.
        const std::optional<Fingerprint> fingerprint = FingerprintOf(path);
        // A missing fingerprint never counts as unchanged, so an archive that cannot be looked at
        // stays due.
        if (fingerprint && fingerprint == parked.fingerprint) {
            ++parked.rounds;
            parked.lookedAt = now;
            parked.due = now + Pace(parked.rounds);
        }
    }
    reviewedAt_ = now;
}

bool ParkedArchives::Aside(const std::string& path) const {
    const auto at = parked_.find(path);
    return at != parked_.end() && at->second.due > reviewedAt_;
}

void ParkedArchives::ForgetDue() {
    for (auto at = parked_.begin(); at != parked_.end();) {
        if (at->second.due <= reviewedAt_) {
            notReady_ -= at->second.why == Why::NotReady ? 1 : 0;
            Unwatch(at->second.folder);
            at = parked_.erase(at);
        } else {
            ++at;
        }
    }
}

std::optional<ParkedArchives::Clock::time_point> ParkedArchives::NextLook() const {
    std::optional<Clock::time_point> next;
    for (const auto& [path, parked] : parked_) {
        // Entries already due are skipped; their time has passed and would give a wake-up with no
        // wait.
        if (parked.due > reviewedAt_ && (!next || parked.due < *next)) {
            next = parked.due;
        }
    }
    // A change to an archive not ready may make it ready: the reports are
    // taken at that pace (a hidden one waits for the idle rest's end).
    if (next && notReady_ > 0) {
        next = std::min(*next, reviewedAt_ + FirstLook);
    }
    return next;
}

void ParkedArchives::Watch(const std::string& folder) {
    Watched& watched = watched_[folder];
    // The count rises even if the folder cannot be opened, so that Unwatch stays balanced; its
    // archives then go by their pace alone.
    if (watched.parked++ > 0) {
        return;
    }
    if (const std::optional<platform::Folder> opened = platform::Folder::Open(folder)) {
        watched.changes = platform::FolderChanges::Watch(
            *opened, platform::FolderChanges::Watching::NamesAndWrites);
    }
}

void ParkedArchives::Unwatch(const std::string& folder) {
    const auto at = watched_.find(folder);
    if (at != watched_.end() && --at->second.parked <= 0) {
        watched_.erase(at);
    }
}

void ParkedArchives::Changed(Parked& parked) {
    parked.rounds = 0;
    // Looked at again soon, never more than once a FirstLook, whoever keeps
    // changing it.
    parked.due = std::min(parked.due, parked.lookedAt + FirstLook);
}

void ParkedArchives::TakeChanges(const std::string& folder, Watched& watched) {
    if (!watched.changes) {
        return;
    }
    std::vector<platform::FolderChanges::Change> changes;
    const bool whole = watched.changes->Take(changes);
    bool nameAdded = !whole;
    for (const platform::FolderChanges::Change& change : changes) {
        if (const auto at = parked_.find(PathIn(folder, change.name)); at != parked_.end()) {
            Changed(at->second);
        }
        nameAdded = nameAdded || change.added;
    }
    if (!whole) {
        // Some changes were lost: every archive aside here may have changed.
        for (auto& [path, parked] : parked_) {
            if (parked.folder == folder) {
                Changed(parked);
            }
        }
        // Dropped before reopening, so a folder that no longer opens is left without a watch.
        watched.changes.reset();
        if (const std::optional<platform::Folder> opened = platform::Folder::Open(folder)) {
            watched.changes = platform::FolderChanges::Watch(
                *opened, platform::FolderChanges::Watching::NamesAndWrites);
        }
        return;
    }
    if (nameAdded && notReady_ > 0) {
        // A part of a set, or a file put in place of one not ready.
        for (auto& [path, parked] : parked_) {
            if (parked.folder == folder && parked.why == Why::NotReady) {
                Changed(parked);
            }
        }
    }
}
