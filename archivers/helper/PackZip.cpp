#include "PackZip.h"

#include "../UniqueFd.h"
#include "ArchiveHandle.h"
#include "ZipPacker.h"

#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Where an argument lies and the name it is stored under: relative to base,
// or for an absolute path outside base, its own name.
void Resolve(const std::string& base, const std::string& argument, std::string& path,
             std::string& name) {
    std::string root = base.empty() ? "." : WithoutTrailingSlashes(base);
    std::string cleaned = WithoutTrailingSlashes(argument);
    if (cleaned.empty()) {
        path = root;
        name.clear();
    } else if (cleaned.front() != '/') {
        path = root + "/" + cleaned;
        name = cleaned;
    } else if (cleaned.compare(0, root.size() + 1, root + "/") == 0) {
        path = cleaned;
        name = cleaned.substr(root.size() + 1);
    } else {
        path = cleaned;
        name = cleaned.substr(cleaned.rfind('/') + 1);
    }
}

bool AddArgument(ZipPacker& packer, const std::string& base, const std::string& argument) {
    std::string path;
    std::string name;
    Resolve(base, argument, path, name);
    struct stat info {};
    // "folder/*" (or "folder\*", or "*" for the base) stands for what the folder
    // holds, stored under "folder/", unless a file of that very name exists.
    bool content = argument == "*" || EndsWith(argument, "/*") || EndsWith(argument, "\\*");
    if (content && lstat(path.c_str(), &info) != 0) {
        Resolve(base, argument.size() > 1 ? argument.substr(0, argument.size() - 2) : "", path,
                name);
    }
    return name.empty() ? packer.AddContent(path, "") : packer.Add(path, name);
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool PackZip(const std::string& archivePath, const std::string& base,
             const std::vector<std::string>& files, std::string& report) {
    struct stat existing {};
    if (lstat(archivePath.c_str(), &existing) == 0) {
        report = "Error: the archive exists already; adding to an archive is not offered.\r\n";
        return false;
    }
    // Written under a temporary name beside the archive, renamed when complete.
    std::string temporary = FolderOf(archivePath) + "/.autounpack-pack-XXXXXX";
    UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.Valid()) {
        report =
            std::string("Error: the archive cannot be created: ") + std::strerror(errno) + ".\r\n";
        return false;
    }
    ArchiveWriter writer(archive_write_new());
    archive_write_set_format_zip(writer.get());
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    ZipPacker packer(writer.get());
    bool ok = archive_write_open_fd(writer.get(), fd.Get()) == ARCHIVE_OK;
    for (std::size_t i = 0; ok && i < files.size(); ++i) {
        ok = files[i].empty() || AddArgument(packer, base, files[i]);
    }
    ok = ok && archive_write_close(writer.get()) == ARCHIVE_OK;
    if (ok && renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, archivePath.c_str(),
                        RENAME_NOREPLACE) != 0) {
        report =
            std::string("Error: the archive cannot be created: ") + std::strerror(errno) + ".\r\n";
        unlink(temporary.c_str());
        return false;
    }
    if (!ok) {
        report = !packer.Failure().empty() ? packer.Failure()
                                           : std::string("Error: the archive cannot be written: ") +
                                                 ArchiveMessage(writer.get()) + ".\r\n";
        unlink(temporary.c_str());
        return false;
    }
    report = packer.Tally().Report("packed");
    return true;
}

#ifdef AUTOUNPACK_STATIC_LIBARCHIVE
// libarchive's zip writer calls this when asked to store an entry type it
// cannot hold. In the static library it lives beside the table of every
// writer, which would pull them all in, and the XML library with the xar
// writer; the helper starts once per archive, so it is defined here instead.
extern "C" int __archive_write_entry_filetype_unsupported(archive* a, archive_entry* entry,
                                                          const char* format) {
    archive_set_error(a, EINVAL, "%s: %s format cannot archive mode 0%lo",
                      archive_entry_pathname_utf8(entry), format,
                      static_cast<unsigned long>(archive_entry_mode(entry)));
    return ARCHIVE_FAILED;
}
#endif
