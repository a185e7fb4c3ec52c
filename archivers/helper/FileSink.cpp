#include "FileSink.h"

#include "EntryName.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t CurrentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

timespec StoredTime(std::time_t mtime) {
    timespec time{};
    time.tv_sec = mtime;
    return time;
}

void RestoreTime(int fd, std::time_t mtime) {
    if (mtime != 0) {
        timespec times[2] = {{0, UTIME_OMIT}, StoredTime(mtime)};
        futimens(fd, times);
    }
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

FileSink::FileSink(std::uint64_t freeReserveBytes)
    : freeReserve_(freeReserveBytes), umask_(CurrentUmask()) {}

bool FileSink::Open(const std::string& destination) {
    std::string reason;
    if (!tree_.Open(destination, reason)) {
        Fail("the destination folder cannot be opened: " + reason + ".");
        return false;
    }
    space_ = std::make_unique<FreeSpaceGuard>(tree_.RootFd(), freeReserve_);
    return true;
}

bool FileSink::BeginEntry(const EntryInfo& entry) {
    if (failed_ || !space_) {
        return false;
    }
    file_.reset();
    EntryPath path = MakeEntryPath(entry.rawName, entry.encoding);
    switch (entry.kind) {
    case EntryKind::Symlink:
        ++tally_.links;
        return false;
    case EntryKind::Other:
        ++tally_.special;
        return false;
    case EntryKind::Directory:
    case EntryKind::File:
        break;
    }
    if (path.escapes) {
        ++tally_.escaping;
        return false;
    }
    if (entry.kind == EntryKind::Directory) {
        return BeginFolder(std::move(path.components), entry);
    }
    if (path.components.empty()) {
        ++tally_.nameless;
        return false;
    }
    return BeginFile(path.components, path.Display(), entry);
}

bool FileSink::BeginFolder(std::vector<std::string> components, const EntryInfo& entry) {
    std::string reason;
    if (!components.empty() && tree_.OpenFolder(components, components.size(), reason) < 0) {
        return FailEntry(EntryPath{components, false}.Display(),
                         "the folder cannot be created: " + reason + ".");
    }
    mode_t mode = entry.mode != 0 ? entry.mode : 0755;
    folders_.push_back({std::move(components), mode, entry.mtime});
    return false;
}

bool FileSink::BeginFile(const std::vector<std::string>& components, const std::string& display,
                         const EntryInfo& entry) {
    std::uint64_t declared = entry.size > 0 ? static_cast<std::uint64_t>(entry.size) : 0;
    if (!space_->Fits(declared)) {
        return FailEntry(display, NoSpaceMessage());
    }
    std::string reason;
    int folderFd = tree_.OpenFolder(components, components.size() - 1, reason);
    if (folderFd < 0) {
        return FailEntry(display, "its folder cannot be created: " + reason + ".");
    }
    auto file = std::make_unique<OpenFile>();
    file->fd = tree_.CreateFile(folderFd, components.back(), reason);
    if (!file->fd.Valid()) {
        return FailEntry(display, "the file cannot be created: " + reason + ".");
    }
    file->folderFd = folderFd;
    file->name = components.back();
    file->display = display;
    file->mode = entry.mode != 0 ? entry.mode : 0644;
    file->mtime = entry.mtime;
    file_ = std::move(file);
    return true;
}

bool FileSink::WriteData(const void* data, std::size_t size) {
    if (failed_ || !file_) {
        return false;
    }
    if (!space_->Fits(size)) {
        Fail(NoSpaceMessage());
        return false;
    }
    if (!WriteAll(file_->fd.Get(), static_cast<const char*>(data), size)) {
        Fail(std::string("the file cannot be written: ") + std::strerror(errno) + ".");
        return false;
    }
    space_->Written(size);
    tally_.bytes += size;
    return true;
}

bool FileSink::EndEntry() {
    if (failed_ || !file_) {
        return !failed_;
    }
    int fd = file_->fd.Get();
    // Never set-user-id, set-group-id or sticky; the owner can always move it away.
    fchmod(fd, ((file_->mode & 0777) & ~umask_) | 0600);
    RestoreTime(fd, file_->mtime);
    if (close(file_->fd.Release()) != 0) {
        Fail(std::string("the file cannot be written: ") + std::strerror(errno) + ".");
        return false;
    }
    ++tally_.files;
    file_.reset();
    return true;
}

void FileSink::Fail(const std::string& message) {
    std::string display;
    if (file_) {
        display = file_->display;
        file_->fd.Reset();
        unlinkat(file_->folderFd, file_->name.c_str(), 0);
        file_.reset();
    }
    FailEntry(display, message);
}

bool FileSink::FailEntry(const std::string& display, const std::string& message) {
    if (!failed_) {
        failed_ = true;
        failure_ = "Error: " + (display.empty() ? "" : display + ": ") + message + "\r\n";
    }
    return false;
}

std::string FileSink::NoSpaceMessage() const {
    return "stopped: writing it would leave less than the reserve of " +
           std::to_string(space_->Reserve()) + " bytes free on the destination.";
}

void FileSink::Finish() {
    std::string reason;
    for (const FolderStamp& folder : folders_) {
        int fd = folder.components.empty()
                     ? -1
                     : tree_.OpenFolder(folder.components, folder.components.size(), reason);
        if (fd >= 0) {
            fchmod(fd, ((folder.mode & 0777) & ~umask_) | 0700);
            RestoreTime(fd, folder.mtime);
        }
    }
}

std::string FileSink::Report() const {
    if (failed_) {
        return failure_;
    }
    UnpackTally tally = tally_;
    tally.folders = tree_.FoldersCreated();
    return tally.Report("written");
}
