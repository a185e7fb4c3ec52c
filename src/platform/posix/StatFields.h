/*
 * Turns the fields of a stat result into the platform's file time, file identity and an ownership
 * answer.
 */
#pragma once

#include "platform/FileIdentity.h"
#include "platform/FileTime.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

inline FileTime TimeOf(const timespec& time) {
    return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::int32_t>(time.tv_nsec)};
}

// The inode in the low half of the id.
inline FileIdentity IdentityOf(const struct stat& status) {
    // The device goes with the inode, whose number is unique only within one file system.
    return {static_cast<std::uint64_t>(status.st_dev),
            {0, static_cast<std::uint64_t>(status.st_ino)}};
}

inline bool OwnedByThisUser(const struct stat& status) {
    return status.st_uid == ::geteuid();
}

} // namespace platform
