#include "Utils/TreeOperations.h"

#include "platform/DirectoryEnumeration.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
#include "platform/Folder.h"
#include "platform/SystemPaths.h"

namespace {

using Entries = std::vector<platform::DirectoryEntry>;

// A folder's entries are read before any is acted on: the folder is closed
// again before the walk goes deeper, so a deep tree cannot run out of handles,
// and deleting never races the enumeration. A folder that cannot be listed
// gives no entries.
Entries ReadEntries(const std::string& folder) {
    Entries entries;
    platform::EnumerateDirectory(folder, [&entries](const platform::DirectoryEntry& entry) {
        entries.push_back(entry);
        return true;
    });
    return entries;
}

void AppendSlash(std::string& path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
}

// folder ends with '/'; it is used as the buffer for every path below it.
bool WalkFolder(std::string& folder, int depth, const TFileFoundEvent& onFile,
                const TDirFoundEvent& onDir) {
    const std::size_t base = folder.size();
    for (const platform::DirectoryEntry& entry : ReadEntries(folder)) {
        folder.resize(base);
        folder += entry.name;
        bool skip = false;
        bool stop = false;
        if (entry.directory) {
            if (onDir) {
                onDir(folder, depth, skip, stop);
            }
            if (skip) {
                continue; // skip wins over a stop set with it
            }
            if (stop) {
                return false;
            }
            folder += '/';
            if (!WalkFolder(folder, depth + 1, onFile, onDir)) {
                return false;
            }
        } else {
            if (onFile) {
                onFile(folder, depth, stop);
            }
            if (stop) {
                return false;
            }
        }
    }
    return true;
}

// Entries of an open folder, read in full before any is acted on.
Entries ReadEntries(const platform::Folder& folder) {
    Entries entries;
    folder.Enumerate([&entries](const platform::DirectoryEntry& entry) {
        entries.push_back(entry);
        return true;
    });
    return entries;
}

// Goes down by folder handles, so a path of any length is listed; path ends
// with '/' and is the buffer for every path below it.
void ListFolder(const platform::Folder& folder, std::string& path, std::vector<std::string>& list) {
    const std::size_t base = path.size();
    for (const platform::DirectoryEntry& entry : ReadEntries(folder)) {
        path.resize(base);
        path += entry.name;
        if (entry.directory) {
            if (const auto child = folder.OpenChild(entry.name)) {
                path += '/';
                ListFolder(*child, path, list);
            }
        } else {
            list.push_back(path);
        }
    }
}

// Empties an open folder by handles. Results are ignored: what cannot go
// stays, with the folders on its path, and the rest goes on.
void EmptyFolder(const platform::Folder& folder) {
    for (const platform::DirectoryEntry& entry : ReadEntries(folder)) {
        if (entry.directory) {
            // Removing entries needs a writable folder; an unpacked read-only
            // one must not keep its content alive.
            folder.MakeOwnerWritable(entry.name);
            if (const auto child = folder.OpenChild(entry.name)) {
                EmptyFolder(*child);
            }
            folder.RemoveFolder(entry.name);
        } else {
            folder.DeleteFile(entry.name);
        }
    }
}

} // namespace

std::string GetTempDir() {
    return platform::TempPath();
}

bool WalkTree(const std::string& folder, int depth, const TFileFoundEvent& onFile,
              const TDirFoundEvent& onDir) {
    std::string buffer = folder;
    AppendSlash(buffer);
    return WalkFolder(buffer, depth, onFile, onDir);
}

void DeleteTreeBelow(const platform::Folder& parent, const std::string& name) {
    parent.MakeOwnerWritable(name);
    if (const auto self = parent.OpenChild(name)) {
        EmptyFolder(*self);
    }
    parent.RemoveFolder(name);
}

void DeleteTree(const std::string& folder) {
    std::string buffer = folder;
    while (buffer.size() > 1 && buffer.back() == '/') {
        buffer.pop_back();
    }
    // A link in place of the folder is no folder: what it points to stays.
    if (!platform::DirectoryExists(buffer)) {
        return;
    }
    const auto slash = buffer.rfind('/');
    const std::string parentPath =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : buffer.substr(0, slash));
    const std::string name = slash == std::string::npos ? buffer : buffer.substr(slash + 1);
    const auto parent = platform::Folder::Open(parentPath);
    if (parent && !name.empty()) {
        DeleteTreeBelow(*parent, name);
    }
}

void ListFiles(const std::string& folder, std::vector<std::string>& list) {
    std::string buffer = folder;
    AppendSlash(buffer);
    if (const auto opened = platform::Folder::Open(buffer)) {
        ListFolder(*opened, buffer, list);
    }
}
