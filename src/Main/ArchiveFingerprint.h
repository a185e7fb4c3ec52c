#pragma once

#include "platform/FileTime.h"

#include <cstdint>
#include <optional>
#include <string>

// What identifies an archive's content from outside: when either changes,
// someone has written it.
struct Fingerprint {
    std::uint64_t size = 0;
    platform::FileTime modified;

    bool operator==(const Fingerprint&) const = default;
};

// The fingerprint of the file at path; nothing when there is none or it is a folder.
std::optional<Fingerprint> FingerprintOf(const std::string& path);

// What a failed archive's retry pause watches: the archive, and for a part of
// a cabinet set every part found, so that a part arriving ends the pause.
std::optional<Fingerprint> RetryFingerprintOf(const std::string& path);
