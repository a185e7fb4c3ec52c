/*
 * Describes files by identity, size, times and rights, and reads their content through open
 * handles. TrustOfOpenFile asks about a handle and TrustAt about a name in a folder; both pass
 * through TrustOf, so their results can be compared field by field. Failures come back as an empty
 * optional or an invalid handle, with the error number given to RecordError.
 */
#include "platform/FileStamp.h"

#include "platform/ErrorText.h"
#include "platform/Folder.h"
#include "platform/posix/StatFields.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

FileTrust TrustOf(const struct stat& st) {
    FileTrust trust;
    const FileIdentity identity = IdentityOf(st);
    trust.stamp = {identity.volume, identity.file, static_cast<std::uint64_t>(st.st_size),
                   TimeOf(st.st_mtim)};
    trust.regular = S_ISREG(st.st_mode);
    trust.directory = S_ISDIR(st.st_mode);
    trust.ownedByMe = OwnedByThisUser(st);
    // One of the two bits is enough: 0664 counts, 0644 does not.
    trust.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // Exactly 0700, so 0500 fails as well as 0750; the setuid, setgid and sticky bits are not
    // looked at.
    trust.ownerOnly = (st.st_mode & 0777) == 0700;
    trust.links = st.st_nlink;
    trust.blocks = static_cast<std::uint64_t>(st.st_blocks);
    // The change time also moves when rights or links change, and utimensat cannot set it back as
    // it can the modification time.
    trust.changed = TimeOf(st.st_ctim);
    return trust;
}

} // namespace

// The volume is not compared, and an inode number is unique only within one file system, so both
// stamps must come from the same folder.
bool SameFileInFolder(const FileStamp& a, const FileStamp& b) {
    return a.id == b.id && a.size == b.size && a.modified == b.modified;
}

std::optional<FileTrust> TrustOfOpenFile(const UniqueHandle& file) {
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        RecordError(errno);
        return std::nullopt;
    }
    return TrustOf(st);
}

std::optional<FileTrust> TrustAt(const Folder& folder, const std::string& name) {
    struct stat st {};
    // A link is described as itself, so it comes out as neither regular nor a directory.
    if (::fstatat(folder.handle().get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        RecordError(errno);
        return std::nullopt;
    }
    return TrustOf(st);
}

std::optional<FileStamp> StampAt(const Folder& folder, const std::string& name) {
    const auto trust = TrustAt(folder, name);
    if (!trust) {
        return std::nullopt;
    }
    return trust->stamp;
}

UniqueHandle OpenForReadingAt(const Folder& folder, const std::string& name) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, and O_NOFOLLOW
    // makes a link fail with ELOOP.
    UniqueHandle file(::openat(folder.handle().get(), name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        RecordError(errno);
    }
    return file;
}

std::optional<std::string> ReadAtMost(const UniqueHandle& file, std::size_t limit) {
    std::string data;
    char buffer[16 * 1024];
    for (off_t at = 0;;) {
        // pread with its own offset starts at byte 0 on every call and leaves the position of the
        // handle alone.
        const ssize_t got = ::pread(file.get(), buffer, sizeof buffer, at);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            RecordError(errno);
            return std::nullopt;
        }
        if (got == 0) {
            return data;
        }
        // Checked before appending, so data never outgrows limit. A file of exactly limit bytes is
        // returned whole; one byte more gives EFBIG, not a shortened text.
        if (data.size() + static_cast<std::size_t>(got) > limit) {
            RecordError(EFBIG);
            return std::nullopt;
        }
        data.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

} // namespace platform
