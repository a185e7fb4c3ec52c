/*
 * Packs files and whole folder trees from disk into a libarchive writer. Add looks at one path and
 * picks its way: a file goes through AddFile, a folder gets a header and then AddContent, which
 * calls Add again for what lies inside. The first failure leaves its text in failure_, and the
 * false travels up through the recursion and ends the walk.
 */
#include "ZipPacker.h"

#include "../UniqueFd.h"
#include "ArchiveHandle.h"

#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr std::size_t kBlock = 1 << 20;

struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

struct DirClose {
    void operator()(DIR* d) const { closedir(d); }
};

} // namespace

ZipPacker::ZipPacker(archive* writer) : writer_(writer), buffer_(kBlock) {}

// Returns false so that a caller can record the failure and leave in one statement.
bool ZipPacker::Fail(const std::string& name, const std::string& message) {
    failure_ = "Error: " + name + ": " + message + "\r\n";
    return false;
}

bool ZipPacker::WriteHeader(const struct stat& info, const std::string& name) {
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_copy_stat(entry.get(), &info);
    // For a folder, stat gives the size of the directory itself (often 4096), but no data follows
    // its header.
    if (S_ISDIR(info.st_mode)) {
        archive_entry_set_size(entry.get(), 0);
    }
    if (archive_write_header(writer_, entry.get()) != ARCHIVE_OK) {
        return Fail(name, std::string(ArchiveMessage(writer_)) + ".");
    }
    return true;
}

bool ZipPacker::AddFile(const std::string& path, const std::string& name) {
    // Add has already looked at the path: should a link have taken its place since, O_NOFOLLOW
    // makes the open fail. The header is then filled from the open descriptor, not from that
    // earlier look.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd.Valid() || fstat(fd.Get(), &info) != 0) {
        return Fail(name, std::string("cannot be read: ") + std::strerror(errno) + ".");
    }
    if (!WriteHeader(info, name)) {
        return false;
    }
    for (;;) {
        ssize_t n = read(fd.Get(), buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Fail(name, std::string("cannot be read: ") + std::strerror(errno) + ".");
        }
        if (n == 0) {
            break;
        }
        // A short count fails the entry too, not just a negative one.
        if (archive_write_data(writer_, buffer_.data(), static_cast<std::size_t>(n)) != n) {
            return Fail(name, std::string(ArchiveMessage(writer_)) + ".");
        }
        tally_.bytes += static_cast<std::size_t>(n);
    }
    ++tally_.files;
    return true;
}

bool ZipPacker::Add(const std::string& path, const std::string& name) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return Fail(name, std::string("cannot be found: ") + std::strerror(errno) + ".");
    }
    // Links are counted and passed over, not failed; following one to a parent folder would make
    // the walk go round.
    if (S_ISLNK(info.st_mode)) {
        ++tally_.links;
        return true;
    }
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        ++tally_.special;
        return true;
    }
    // Folder "docs" is stored as "docs/", which then serves as the prefix of its content:
    // "docs/a.txt".
    std::string stored = S_ISDIR(info.st_mode) ? name + "/" : name;
    if (!stored_.insert(stored).second) {
        return true; // named twice on the command line
    }
    if (S_ISREG(info.st_mode)) {
        return AddFile(path, name);
    }
    if (!WriteHeader(info, stored)) {
        return false;
    }
    ++tally_.folders;
    return AddContent(path, stored);
}

bool ZipPacker::AddContent(const std::string& folder, const std::string& prefix) {
    std::unique_ptr<DIR, DirClose> dir(opendir(folder.c_str()));
    if (!dir) {
        return Fail(folder, std::string("cannot be read: ") + std::strerror(errno) + ".");
    }
    std::vector<std::string> names;
    while (dirent* item = readdir(dir.get())) {
        std::string name = item->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    // Closed before the recursion, so a deep tree does not hold a descriptor open for each level.
    dir.reset();
    for (const std::string& name : names) {
        if (!Add(folder + "/" + name, prefix + name)) {
            return false;
        }
    }
    return true;
}
