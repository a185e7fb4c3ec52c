#pragma once

#include "Main/ArchiveFingerprint.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

// When a failed archive is tried again. One that has not changed since it
// last failed waits twice as long after each failure, from the worker's idle
// countdown up to a cap; any change to it makes it due at once. The worker
// owns it; only the worker thread touches it.
class RetryBackoff {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds FirstPause{5000};
    static constexpr std::chrono::milliseconds LongestPause{10 * 60 * 1000};

    explicit RetryBackoff(Clock clock = std::chrono::steady_clock::now);

    // An attempt at the archive failed; fingerprint is what it looks like now.
    void Failed(const std::string& path, const std::optional<Fingerprint>& fingerprint);
    // The archive is done or gone: nothing to remember.
    void Forget(const std::string& path);
    // Every archive is due at once (the user pressed a start button).
    void ForgetAll();
    // True when the archive may be tried now.
    bool Due(const std::string& path, const std::optional<Fingerprint>& fingerprint) const;
    // The pause the archive is in; zero when none.
    std::chrono::milliseconds PauseOf(const std::string& path) const;

private:
    struct Failure {
        std::optional<Fingerprint> fingerprint;
        std::chrono::steady_clock::time_point at;
        std::chrono::milliseconds pause;
    };

    Clock clock_;
    std::unordered_map<std::string, Failure> failures_;
};
