/*
 * Works on one folder through an open handle, so entries are looked up in that same folder even
 * after its path is renamed or replaced. Names are resolved relative to the handle, and a link in
 * the last place is treated as a link, not as its target. New files and folders get random names
 * and creation calls that fail on a taken name, so a clash leads to another attempt. Renames
 * likewise refuse to replace, and a move across file systems becomes copy, rename and delete.
 */
#include "platform/Folder.h"

#include "platform/DirectoryEnumeration.h"
#include "platform/ErrorText.h"
#include "platform/FileCopy.h"
#include "platform/posix/StatFields.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool Succeeded(int result) {
    if (result == 0) {
        return true;
    }
    RecordError(errno);
    return false;
}

// Some file systems know no RENAME_NOREPLACE; there the check goes before the rename.
int RenameWithoutReplacing(int fromFolder, const std::string& from, int toFolder,
                           const std::string& to) {
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These two errors mean that the flag is not supported. Others, such as EEXIST or EXDEV, are
    // real answers and are returned, not recorded, because MoveFile has to tell EXDEV apart.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    struct stat status {};
    // The name is looked at without following links, so even a link that leads nowhere counts as
    // taken.
    if (::fstatat(toFolder, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
}

// Gives the owner full rights to the open folder fd. A handle opened with
// O_PATH takes no fchmod; its /proc entry leads to that very inode.
bool ChangeOwnRights(int fd) {
    struct stat status {};
    if (!Succeeded(::fstat(fd, &status))) {
        return false;
    }
    // Anything that is not a folder is left alone and counts as success.
    if (!S_ISDIR(status.st_mode) || (status.st_mode & S_IRWXU) == S_IRWXU) {
        return true;
    }
    // Only the owner's bits are added: 0550 becomes 0750.
    const mode_t mode = (status.st_mode & 07777) | S_IRWXU;
    if (::fchmod(fd, mode) == 0) {
        return true;
    }
    if (errno != EBADF) {
        // Passing -1 records the errno that fchmod has just set.
        return Succeeded(-1);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return Succeeded(::chmod(self.c_str(), mode));
}

// Gives eight letters or digits for a name. Two equal texts do no harm, since the callers create
// with calls that report EEXIST and then try again.
std::string RandomText() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // If getrandom does not fill all eight bytes, the process id mixed with a stack address
        // takes their place, spread over the bytes by growing shifts.
        const auto seed =
            static_cast<unsigned long>(::getpid()) ^ reinterpret_cast<unsigned long>(bytes);
        for (std::size_t i = 0; i < sizeof bytes; ++i) {
            bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
        }
    }
    std::string text;
    for (unsigned char byte : bytes) {
        // sizeof counts the closing zero of the string, so one less leaves 62 characters: byte 200
        // gives index 14, the letter o.
        text += letters[byte % (sizeof letters - 1)];
    }
    return text;
}

} // namespace

std::optional<Folder> Folder::Open(const std::string& path) {
    // An empty path stands for the root folder.
    const int fd = ::open(path.empty() ? "/" : path.c_str(), kFolderFlags);
    if (fd < 0) {
        RecordError(errno);
        return std::nullopt;
    }
    return Folder(fd);
}

std::optional<Folder> Folder::OpenChild(const std::string& name) const {
    const int fd = ::openat(handle_.get(), name.c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0) {
        // A link may be reported as ELOOP; it is recorded as ENOTDIR, the same as a plain file in
        // this place.
        RecordError(errno == ELOOP ? ENOTDIR : errno);
        return std::nullopt;
    }
    return Folder(fd);
}

bool Folder::Enumerate(const std::function<bool(const DirectoryEntry&)>& visit) const {
    if (!EnumerateDirectoryAt(handle_, visit)) {
        RecordError(errno);
        return false;
    }
    return true;
}

std::optional<std::vector<DirectoryEntry>> Folder::ReadEntries() const {
    std::vector<DirectoryEntry> entries;
    if (!Enumerate([&entries](const DirectoryEntry& entry) {
            entries.push_back(entry);
            return true;
        })) {
        return std::nullopt;
    }
    return entries;
}

std::optional<Folder::EntryStatus> Folder::Status(const std::string& name) const {
    struct stat status {};
    if (::fstatat(handle_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        RecordError(errno);
        return std::nullopt;
    }
    // st_blocks counts units of 512 bytes whatever the block size of the file system, so a sparse
    // file can have far fewer than its size suggests.
    return EntryStatus{S_ISDIR(status.st_mode),
                       S_ISREG(status.st_mode),
                       static_cast<std::uint64_t>(status.st_size),
                       static_cast<std::uint64_t>(status.st_blocks),
                       OwnedByThisUser(status),
                       TimeOf(status.st_mtim)};
}

// Every failure reads as false, also a missing search right, and nothing is recorded. A link
// counts as existing even if its target does not.
bool Folder::Exists(const std::string& name) const {
    struct stat status {};
    return ::fstatat(handle_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Tells whether name still leads to the open file, by device and inode number. The open handle
// keeps the inode from being reused, so equal numbers mean the same file; if another file has
// taken the name, ESTALE is recorded.
bool Folder::Holds(const std::string& name, const UniqueHandle& file) const {
    struct stat named {};
    struct stat open {};
    if (::fstatat(handle_.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(file.get(), &open) != 0) {
        RecordError(errno);
        return false;
    }
    if (named.st_dev != open.st_dev || named.st_ino != open.st_ino) {
        RecordError(ESTALE);
        return false;
    }
    return true;
}

// Tries a plain rename first; only EXDEV, a move between file systems, leads to the copy. The copy
// is made in the target folder under tempName and gets toName only when it has succeeded, and the
// source is deleted last. Failures after the copy remove what was placed in the target folder.
bool Folder::MoveFile(const std::string& name, const Folder& to, const std::string& toName,
                      const std::string& tempName) const {
    const int error = RenameWithoutReplacing(handle_.get(), name, to.handle().get(), toName);
    if (error != EXDEV) {
        RecordError(error);
        return error == 0;
    }
    if (!CopyToNewFileAt(*this, name, to, tempName)) {
        return false;
    }
    // Both names now lie in the target folder, so the copy takes its final name without its data
    // moving again.
    if (const int renameError =
            RenameWithoutReplacing(to.handle().get(), tempName, to.handle().get(), toName);
        renameError != 0) {
        ::unlinkat(to.handle().get(), tempName.c_str(), 0);
        RecordError(renameError);
        return false;
    }
    // A source that stays would leave the file twice; the move then fails as a whole.
    if (::unlinkat(handle_.get(), name.c_str(), 0) != 0) {
        // Saved first, because the unlinkat that takes the copy back may overwrite errno.
        const int unlinkError = errno;
        ::unlinkat(to.handle().get(), toName.c_str(), 0);
        RecordError(unlinkError);
        return false;
    }
    return true;
}

bool Folder::RenameNoReplace(const std::string& name, const std::string& newName) const {
    const int error = RenameWithoutReplacing(handle_.get(), name, handle_.get(), newName);
    // Called on success too, with 0.
    RecordError(error);
    return error == 0;
}

bool Folder::RenameNoReplaceTo(const std::string& name, const Folder& to,
                               const std::string& newName) const {
    const int error = RenameWithoutReplacing(handle_.get(), name, to.handle().get(), newName);
    RecordError(error);
    return error == 0;
}

bool Folder::DeleteFile(const std::string& name) const {
    return Succeeded(::unlinkat(handle_.get(), name.c_str(), 0));
}

bool Folder::RemoveFolder(const std::string& name) const {
    // AT_REMOVEDIR removes only an empty folder; one with entries fails.
    return Succeeded(::unlinkat(handle_.get(), name.c_str(), AT_REMOVEDIR));
}

bool Folder::MakeOwnerWritable(const std::string& name) const {
    // Through a handle of the folder itself, never its name: a name checked
    // and then changed by path could be a link by the time of the change.
    UniqueHandle child(::openat(handle_.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
    if (!child.valid() && errno == EACCES) {
        // A folder its owner may not read is still opened as itself.
        child = UniqueHandle(
            ::openat(handle_.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!child.valid()) {
        // Not a folder (or a link): nothing to make writable.
        const int error = errno;
        RecordError(error);
        // A plain file or a link counts as success, but a missing name (ENOENT) stays a failure.
        return error == ENOTDIR || error == ELOOP;
    }
    return ChangeOwnRights(child.get());
}

bool Folder::MakeSelfOwnerWritable() const {
    return ChangeOwnRights(handle_.get());
}

// On success name holds the name that was used; after a failure it holds the last one tried and
// must not be taken for a file of this call.
UniqueHandle Folder::CreateUniqueFile(const std::string& prefix, const std::string& suffix,
                                      std::string& name) const {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + RandomText() + suffix;
        UniqueHandle file(::openat(handle_.get(), name.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // Only a taken name is worth another attempt; any other error ends the search at once.
        if (file.valid() || errno != EEXIST) {
            if (!file.valid()) {
                RecordError(errno);
            }
            return file;
        }
    }
    RecordError(EEXIST);
    return UniqueHandle();
}

UniqueHandle Folder::CreateUniqueLockedFile(const std::string& prefix, const std::string& suffix,
                                            std::string& name) const {
    // Made without a name, locked, then linked in: a file created under its
    // name and locked after could be taken for one a dead run left.
    UniqueHandle file = CreateUnnamedFile();
    if (file.valid() && LockFile(file, true)) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            name = prefix + RandomText() + suffix;
            // The lock belongs to the open file, not to a name, so it is already held when the
            // name appears.
            if (LinkUnnamedFile(file, name)) {
                return file;
            }
            // Another error would not go away with a new name, so the fallback below takes over.
            if (errno != EEXIST) {
                break;
            }
        }
    }
    // A file system without unnamed files (or no /proc): created, then locked.
    file = CreateUniqueFile(prefix, suffix, name);
    if (file.valid() && !LockFile(file, true)) {
        return UniqueHandle();
    }
    return file;
}

// The "." makes the folder itself the place for the file. O_EXCL is left out on purpose of
// linking: with it, O_TMPFILE would forbid giving the file a name later. Errors stay in errno and
// are not recorded.
UniqueHandle Folder::CreateUnnamedFile() const {
    return UniqueHandle(::openat(handle_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

// AT_SYMLINK_FOLLOW leads through the /proc entry to the open file; without it linkat would try to
// link the entry itself. A taken name fails with EEXIST and is not replaced. The callers read
// errno right after a false return, so nothing may change it in between.
bool Folder::LinkUnnamedFile(const UniqueHandle& file, const std::string& name) const {
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    return ::linkat(AT_FDCWD, self.c_str(), handle_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

std::optional<std::string> Folder::CreateUniqueFolder(const std::string& prefix) const {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + RandomText();
        if (::mkdirat(handle_.get(), name.c_str(), 0700) == 0) {
            return name;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    // Reached after an error that a new name cannot cure, or after a hundred clashes, when errno
    // is still EEXIST.
    RecordError(errno);
    return std::nullopt;
}

UniqueHandle Folder::OpenFileForUpdate(const std::string& name) const {
    // Without O_CREAT a missing file is an error, and O_NOFOLLOW refuses a link.
    UniqueHandle file(
        ::openat(handle_.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) {
        RecordError(errno);
    }
    return file;
}

// Makes the entries of the folder durable, such as a new or changed name; the content of a file
// needs SyncFile.
bool Folder::Sync() const {
    return Succeeded(::fsync(handle_.get()));
}

// Flushes the whole file system that holds the folder, not just this folder, so it can take long.
bool Folder::SyncFileSystem() const {
    return Succeeded(::syncfs(handle_.get()));
}

// A failing fstat reads as a different file system. Equal device numbers do not promise that a
// rename works, as two mounts of one file system still give EXDEV.
bool Folder::SameFileSystem(const Folder& other) const {
    struct stat mine {};
    struct stat theirs {};
    return ::fstat(handle_.get(), &mine) == 0 && ::fstat(other.handle().get(), &theirs) == 0 &&
           mine.st_dev == theirs.st_dev;
}

// A removed folder stays open through the handle, but its link count is 0. A folder that was only
// moved is still there.
bool Folder::StillThere() const {
    struct stat status {};
    return ::fstat(handle_.get(), &status) == 0 && status.st_nlink > 0;
}

std::optional<Folder::Identity> Folder::Id() const {
    struct stat status {};
    if (::fstat(handle_.get(), &status) != 0) {
        RecordError(errno);
        return std::nullopt;
    }
    return IdentityOf(status);
}

bool Folder::Lock(bool wait) const {
    return LockFile(handle_, wait);
}

std::optional<Folder::Room> Folder::FreeRoom() const {
    struct statvfs status {};
    if (::fstatvfs(handle_.get(), &status) != 0) {
        RecordError(errno);
        return std::nullopt;
    }
    // f_bavail leaves out the blocks reserved for root and counts in units of f_frsize: 1000
    // blocks of 4096 are 4096000 bytes. The casts come first so that the products are worked out
    // in 64 bits. A total of 0 inodes means that the file system does not count them, so a free
    // count of 0 then does not mean full.
    return Room{static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize,
                static_cast<std::uint64_t>(status.f_favail), status.f_files != 0,
                static_cast<std::uint64_t>(status.f_blocks) * status.f_frsize,
                static_cast<std::uint64_t>(status.f_files)};
}

bool WriteAll(const UniqueHandle& file, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // A write may take fewer bytes than asked, so each round goes on at done.
        const ssize_t put = ::write(file.get(), data.data() + done, data.size() - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            RecordError(errno);
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool SyncFile(const UniqueHandle& file) {
    return Succeeded(::fsync(file.get()));
}

// Takes an exclusive flock, which binds only those who also lock. Without wait, a lock held
// elsewhere fails at once with EWOULDBLOCK; with it, a wait broken by a signal starts again.
bool LockFile(const UniqueHandle& file, bool wait) {
    while (::flock(file.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno != EINTR) {
            RecordError(errno);
            return false;
        }
    }
    return true;
}

} // namespace platform
