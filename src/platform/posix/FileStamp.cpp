#include "platform/FileStamp.h"

#include "platform/ErrorText.h"
#include "platform/Folder.h"
#include "platform/SystemPaths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

FileTrust TrustOf(const struct stat& st) {
    FileTrust trust;
    trust.stamp = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size),
                   static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
    trust.regular = S_ISREG(st.st_mode);
    trust.directory = S_ISDIR(st.st_mode);
    trust.owner = st.st_uid;
    trust.mode = st.st_mode & 07777;
    trust.links = st.st_nlink;
    trust.blocks = static_cast<std::uint64_t>(st.st_blocks);
    trust.changedSeconds = static_cast<long long>(st.st_ctim.tv_sec);
    trust.changedNanoseconds = st.st_ctim.tv_nsec;
    return trust;
}

} // namespace

bool SameFileInFolder(const FileStamp& a, const FileStamp& b) {
    return a.inode == b.inode && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
           a.modifiedNanoseconds == b.modifiedNanoseconds;
}

bool FileTrust::OwnPrivateFile() const {
    return regular && owner == CurrentUserId() && (mode & (S_IWGRP | S_IWOTH)) == 0 && links == 1;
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
        if (data.size() + static_cast<std::size_t>(got) > limit) {
            RecordError(EFBIG);
            return std::nullopt;
        }
        data.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

} // namespace platform
