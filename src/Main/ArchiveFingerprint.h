#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// What identifies an archive's content from outside: when either changes,
// someone has written it.
struct Fingerprint {
    std::uint64_t size = 0;
    std::timespec modified{};

    bool operator==(const Fingerprint& other) const {
        return size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The fingerprint of the file at path; nothing when there is none or it is a folder.
std::optional<Fingerprint> FingerprintOf(const std::string& path);

// What a failed archive's retry pause watches: the archive, and for a part of
// a cabinet set every part found, so that a part arriving ends the pause.
std::optional<Fingerprint> RetryFingerprintOf(const std::string& path);
