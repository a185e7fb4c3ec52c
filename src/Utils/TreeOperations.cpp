#include "Utils/TreeOperations.h"

#include "platform/DirectoryEnumeration.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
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

void ListFolder(std::string& folder, std::vector<std::string>& list) {
    const std::size_t base = folder.size();
    for (const platform::DirectoryEntry& entry : ReadEntries(folder)) {
        folder.resize(base);
        folder += entry.name;
        if (entry.directory) {
            folder += '/';
            ListFolder(folder, list);
        } else {
            list.push_back(folder);
        }
    }
}

// folder has no trailing '/'. Results are ignored: what cannot go stays, with
// the folders on its path, and the rest goes on.
void DeleteFolder(std::string& folder) {
    const std::size_t base = folder.size();
    // Removing entries needs a writable folder; an unpacked read-only one must
    // not keep its content alive.
    platform::MakeWritable(folder);
    folder += '/';
    for (const platform::DirectoryEntry& entry : ReadEntries(folder)) {
        folder.resize(base + 1);
        folder += entry.name;
        if (entry.directory) {
            DeleteFolder(folder);
        } else {
            platform::DeleteFile(folder);
        }
    }
    folder.resize(base);
    platform::RemoveDirectory(folder);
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

void DeleteTree(const std::string& folder) {
    std::string buffer = folder;
    while (buffer.size() > 1 && buffer.back() == '/') {
        buffer.pop_back();
    }
    // A link in place of the folder is no folder: what it points to stays.
    if (!platform::DirectoryExists(buffer)) {
        return;
    }
    DeleteFolder(buffer);
}

void ListFiles(const std::string& folder, std::vector<std::string>& list) {
    std::string buffer = folder;
    AppendSlash(buffer);
    ListFolder(buffer, list);
}
