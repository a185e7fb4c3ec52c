/*
 * Remembers for each path the fingerprint, time and pause of its last failure. Failed starts or
 * doubles the pause, and Due measures the time since the failure against it. Forgetting a path
 * makes it due at once.
 */
#include "Main/RetryBackoff.h"

#include <algorithm>

RetryBackoff::RetryBackoff(Clock clock) : clock_(std::move(clock)) {}

void RetryBackoff::Failed(const std::string& path, const std::optional<Fingerprint>& fingerprint) {
    const auto now = clock_();
    const auto known = failures_.find(path);
    if (known == failures_.end() || known->second.fingerprint != fingerprint) {
        // A new failure, or the file changed: the retry may be the one that works.
        failures_[path] = {fingerprint, now, FirstPause};
        return;
    }
    known->second.at = now;
    // From 5 s the pauses grow to 10, 20, 40, 80, 160 and 320 s; the next doubling, 640 s, is cut
    // to 600.
    known->second.pause = std::min(known->second.pause * 2, LongestPause);
}

void RetryBackoff::Forget(const std::string& path) {
    failures_.erase(path);
}

void RetryBackoff::ForgetAll() {
    failures_.clear();
}

bool RetryBackoff::Due(const std::string& path,
                       const std::optional<Fingerprint>& fingerprint) const {
    const auto known = failures_.find(path);
    // Two absent fingerprints compare equal, so the pause holds for them too.
    if (known == failures_.end() || known->second.fingerprint != fingerprint) {
        return true;
    }
    return clock_() - known->second.at >= known->second.pause;
}

std::chrono::milliseconds RetryBackoff::PauseOf(const std::string& path) const {
    const auto known = failures_.find(path);
    return known == failures_.end() ? std::chrono::milliseconds(0) : known->second.pause;
}
