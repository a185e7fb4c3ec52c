#include "FileSink.h"

#include "../FreeReserve.h"
#include "../os/FileWriting.h"
#include "EntryName.h"
#include "ProgressRecord.h"
#include "ReportText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t CurrentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Never set-user-id, set-group-id or sticky; the owner can always move it away.
mode_t FileMode(mode_t stored, mode_t mask) {
    return ((stored & 0777) & ~mask) | 0600;
}

} // namespace

FileSink::FileSink(const SinkLimits& limits, NamePolicy policy)
    : FileSink(limits, policy, CurrentUmask()) {}

FileSink::FileSink(const SinkLimits& limits, NamePolicy policy, mode_t mask)
    : limits_(limits), umask_(mask), names_(policy) {}

bool FileSink::Open(const std::string& destination) {
    std::string reason;
    if (!tree_.Open(destination, reason)) {
        Fail("the destination folder cannot be opened: " + reason + ".");
        return false;
    }
    space_ = std::make_shared<FreeSpaceGuard>(tree_.RootFd(), limits_.reserveBytes,
                                              limits_.reserveInodes);
    return true;
}

// Each thread's sink counts its own entries against the limit: a decoder that
// writes on threads hands over no more entries in all than the limit allows.
std::unique_ptr<DecodeSink> FileSink::ForAnotherThread() {
    // The mask as read once: reading it again would clear it for a moment,
    // under files and folders other threads are creating.
    std::unique_ptr<FileSink> part(new FileSink(limits_, names_.Policy(), umask_));
    std::string reason;
    if (failed_ || !space_ || !part->tree_.Share(tree_, reason)) {
        return nullptr;
    }
    part->space_ = space_;
    return part;
}

void FileSink::Absorb(DecodeSink& part) {
    auto& other = static_cast<FileSink&>(part);
    if (other.failed_ && !failed_) {
        failed_ = true;
        failure_ = other.failure_;
    }
    tally_ += other.tally_;
    foldersAbsorbed_ += other.tree_.FoldersCreated() + other.foldersAbsorbed_;
    folders_.insert(folders_.end(), std::make_move_iterator(other.folders_.begin()),
                    std::make_move_iterator(other.folders_.end()));
    other.folders_.clear();
}

bool FileSink::BeginEntry(const EntryInfo& entry) {
    if (failed_ || !space_) {
        return false;
    }
    file_.reset();
    ++entries_;
    EntryPath path = MakeEntryPath(entry.rawName, entry.encoding, names_.Policy());
    // A name with nothing left is shown as stored, so that the user can find it.
    const std::string display =
        path.components.empty()
            ? "entry " + std::to_string(entries_) + " \"" +
                  WithoutControlCharacters(NameToUtf8(entry.rawName, entry.encoding)) + "\""
            : path.Display();
    if (entries_ > limits_.maxEntries) {
        return FailEntry(display, "stopped: the archive holds more than " +
                                      std::to_string(limits_.maxEntries) +
                                      " entries, the most one unpacking writes.");
    }
    switch (entry.kind) {
    case EntryKind::Device:
        return FailEntry(display, "a device cannot be unpacked; only files and folders are.");
    case EntryKind::Pipe:
        return FailEntry(display, "a pipe cannot be unpacked; only files and folders are.");
    case EntryKind::Socket:
        return FailEntry(display, "a socket cannot be unpacked; only files and folders are.");
    case EntryKind::Other:
        return FailEntry(display, "an entry of unknown kind cannot be unpacked.");
    case EntryKind::Directory: {
        names_.SpellFolders(path, path.components.size());
        const std::string spelled = path.Display();
        return BeginFolder(std::move(path.components), spelled, entry);
    }
    case EntryKind::File:
    case EntryKind::Symlink:
        break;
    }
    if (path.components.empty()) {
        return FailEntry(display, "its name is empty once made safe, so it cannot be written.");
    }
    // Two stored names that clean to one path stay two files: the later one
    // gets the mark of its stored name. Only the same stored name is the same entry.
    const TakenNames::Given given = names_.Distinguish(path, entry.rawName);
    if (entry.kind == EntryKind::Symlink) {
        return WriteLink(path, given, entry);
    }
    return BeginFile(path, given, entry);
}

int FileSink::OpenFolder(const std::vector<std::string>& components, std::size_t count,
                         const std::string& display, const char* what) {
    // At most every folder of the path is new; taken before, so that sinks of
    // other threads cannot count on the same room.
    const std::uint64_t overhead = space_->EntryOverhead();
    if (!space_->Take(count * overhead, count)) {
        FailEntry(display, NoSpaceMessage());
        return -1;
    }
    std::string reason;
    const int fd = tree_.OpenFolder(components, count, reason);
    space_->Done(count * overhead, count);
    if (fd < 0) {
        FailEntry(display, std::string(what) + " cannot be created: " + reason + ".");
    }
    return fd;
}

bool FileSink::BeginFolder(std::vector<std::string> components, const std::string& display,
                           const EntryInfo& entry) {
    if (!components.empty() &&
        OpenFolder(components, components.size(), display, "the folder") < 0) {
        return false;
    }
    mode_t mode = entry.mode != 0 ? entry.mode : 0755;
    folders_.push_back({std::move(components), mode, entry.mtime});
    return false;
}

bool FileSink::BeginFile(EntryPath& path, TakenNames::Given given, const EntryInfo& entry) {
    const std::vector<std::string>& components = path.components;
    std::uint64_t declared = entry.size > 0 ? static_cast<std::uint64_t>(entry.size) : 0;
    // The declared size is held until the file exists; its data is taken as it is written.
    const std::uint64_t held = space_->Rounded(declared);
    if (!space_->Take(held + space_->EntryOverhead(), 1)) {
        return FailEntry(given.display, NoSpaceMessage());
    }
    int folderFd = OpenFolder(components, components.size() - 1, given.display, "its folder");
    std::string reason;
    DestinationTree::NewFile created;
    const mode_t mode = entry.mode != 0 ? entry.mode : 0644;
    // Created with its final mode, saving a change of mode per file; not when
    // the mask would take owner bits, or a default ACL would decide the bits.
    const bool modeSet = (umask_ & 0600) == 0 && !tree_.InheritsAcl();
    // Windows may take two names for one that the policy's key tells apart:
    // there only a name this run gave the same stored name is replaced, and
    // any other file in the way makes the entry take another name.
    const bool replace = names_.Policy() == NamePolicy::Posix || given.again;
    while (folderFd >= 0) {
        created = tree_.CreateFile(folderFd, components.back(),
                                   modeSet ? FileMode(mode, umask_) : 0600, replace, reason);
        if (created.fd.Valid() || !created.inUse) {
            break;
        }
        reason.clear();
        given = names_.Refused(path, entry.rawName, given.display);
    }
    const std::string& display = given.display;
    space_->Done(held + space_->EntryOverhead(), 1);
    if (folderFd < 0) {
        return false;
    }
    if (!created.fd.Valid()) {
        return FailEntry(display, "the file cannot be created: " + reason + ".");
    }
    const std::size_t key = std::hash<std::string>{}(display);
    if (created.replacedSize && written_.count(key) != 0) {
        // An entry stored twice: the last one stands, and is counted once.
        --tally_.files;
        tally_.bytes -= std::min<unsigned long long>(tally_.bytes, *created.replacedSize);
        if (linkFiles_.erase(key) != 0) {
            --tally_.linkFiles;
        }
        written_.erase(key);
    }
    auto file = std::make_unique<OpenFile>();
    file->fd = std::move(created.fd);
    file->key = key;
    file->folderFd = folderFd;
    file->name = components.back();
    file->display = display;
    file->mode = mode;
    file->modeSet = modeSet;
    file->mtime = entry.mtime;
    file_ = std::move(file);
    return true;
}

bool FileSink::WriteLink(EntryPath& path, const TakenNames::Given& given, const EntryInfo& entry) {
    const std::string& target = entry.linkTarget;
    EntryInfo text = entry;
    text.kind = EntryKind::File;
    text.size = static_cast<std::int64_t>(target.size());
    text.mode = 0644; // a link's own bits (rwx for all) say nothing about its target
    if (!BeginFile(path, given, text)) {
        return false;
    }
    file_->link = true;
    if (!target.empty() && !WriteData(target.data(), target.size())) {
        return false;
    }
    EndEntry();
    return false; // the decoder has no data to hand over
}

bool FileSink::WriteData(const void* data, std::size_t size) {
    const iovec piece{const_cast<void*>(data), size};
    return WritePieces(&piece, 1);
}

bool FileSink::WritePieces(const iovec* pieces, std::size_t count) {
    if (failed_ || !file_) {
        return false;
    }
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i) {
        size += pieces[i].iov_len;
    }
    const std::uint64_t grown = file_->written + size;
    const std::uint64_t blocks = space_->Rounded(grown) - space_->Rounded(file_->written);
    if (!space_->Take(blocks, 0)) {
        Fail(NoSpaceMessage());
        return false;
    }
    const bool written = WriteAllPieces(file_->fd.Get(), pieces, count);
    const int error = errno;
    space_->Done(blocks, 0);
    if (!written) {
        Fail(std::string("the file cannot be written: ") + std::strerror(error) + ".");
        return false;
    }
    file_->written = grown;
    tally_.bytes += size;
    progress_record::Written(size);
    return true;
}

bool FileSink::EndEntry() {
    if (failed_ || !file_) {
        return !failed_;
    }
    int fd = file_->fd.Get();
    if (!file_->modeSet) {
        fchmod(fd, FileMode(file_->mode, umask_));
    }
    SetModifiedTime(fd, file_->mtime);
    // No early write-back here: blocks it allocates would make the placement
    // journal's sync wait for this data, on the worker's path. The program's
    // committer flushes once the files are placed.
    if (close(file_->fd.Release()) != 0) {
        Fail(std::string("the file cannot be written: ") + std::strerror(errno) + ".");
        return false;
    }
    ++tally_.files;
    written_.insert(file_->key);
    if (file_->link) {
        ++tally_.linkFiles;
        linkFiles_.insert(file_->key);
    }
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
        // Decoder messages may quote the archive: no control character passes.
        failure_ = "Error: " + (display.empty() ? "" : display + ": ") +
                   WithoutControlCharacters(message) + "\r\n";
    }
    return false;
}

std::string FileSink::NoSpaceMessage() const {
    if (space_->InodesRanShort()) {
        return "stopped: writing it would leave fewer than the reserve of " +
               std::to_string(space_->ReserveInodes()) + " free inodes on the destination.";
    }
    return "stopped: writing it would leave less than the reserve of " +
           free_reserve::HumanBytes(space_->ReserveBytes()) + " free on the destination.";
}

void FileSink::Finish() {
    std::string reason;
    for (const FolderStamp& folder : folders_) {
        int fd = folder.components.empty()
                     ? -1
                     : tree_.OpenFolder(folder.components, folder.components.size(), reason);
        if (fd >= 0) {
            fchmod(fd, ((folder.mode & 0777) & ~umask_) | 0700);
            SetModifiedTime(fd, folder.mtime);
        }
    }
}

std::string FileSink::Report() const {
    if (failed_) {
        return failure_;
    }
    UnpackTally tally = tally_;
    tally.folders = tree_.FoldersCreated() + foldersAbsorbed_;
    return tally.Report("written");
}
