#include "Utils/TreeOperations.h"

#include "platform/DirectoryEnumeration.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
#include "platform/Folder.h"
#include "platform/SystemPaths.h"

#include <optional>
#include <utility>

namespace {

using Entries = std::vector<platform::DirectoryEntry>;

void AppendSlash(std::string& path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
}

// The folder a walk is in, reached by handles from the top: at most two are
// open at once however deep the tree, since going up reopens ".." and checks
// that it is the folder the walk came down from.
class TreeCursor {
public:
    explicit TreeCursor(platform::Folder top) : here_(std::move(top)) {}

    const platform::Folder& Here() const { return here_; }

    bool Start() {
        const auto id = here_.Id();
        if (id) {
            path_.push_back(*id);
        }
        return id.has_value();
    }

    bool Down(const std::string& name) {
        auto child = here_.OpenChild(name);
        const auto id = child ? child->Id() : std::nullopt;
        if (!id) {
            return false;
        }
        here_ = std::move(*child);
        path_.push_back(*id);
        return true;
    }

    bool Up() {
        auto parent = here_.OpenChild("..");
        const auto id = parent ? parent->Id() : std::nullopt;
        if (!id || path_.size() < 2 || !(*id == path_[path_.size() - 2])) {
            return false;
        }
        here_ = std::move(*parent);
        path_.pop_back();
        return true;
    }

private:
    platform::Folder here_;
    std::vector<platform::Folder::Identity> path_;
};

enum class Action { Enter, Skip, Stop };
enum class WalkEnd { Done, Stopped, Failed };

// visit(folder, entry, path, depth) sees each entry of folder before the walk
// enters it; leave(folder, name) sees each subfolder once everything below it
// is done. A folder's entries are read in full before any is acted on, so
// deleting never races the listing. path ends with '/' and is the buffer for
// every path below it. A folder that cannot be opened or read is passed over
// and makes the walk fail; the rest is still walked.
template <typename Visit, typename Leave>
WalkEnd Walk(platform::Folder top, std::string& path, int depth, Visit visit, Leave leave) {
    struct Frame {
        Entries entries;
        std::size_t next = 0;
        std::size_t base = 0;
    };
    std::vector<Frame> frames;
    TreeCursor cursor(std::move(top));
    bool whole = true;
    auto read = [&] {
        Frame frame;
        frame.base = path.size();
        if (auto entries = cursor.Here().ReadEntries()) {
            frame.entries = std::move(*entries);
        } else {
            whole = false;
        }
        frames.push_back(std::move(frame));
    };
    if (!cursor.Start()) {
        return WalkEnd::Failed;
    }
    read();
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.entries.size()) {
            frames.pop_back();
            if (frames.empty()) {
                break;
            }
            if (!cursor.Up()) {
                return WalkEnd::Failed;
            }
            Frame& parent = frames.back();
            path.resize(parent.base);
            leave(cursor.Here(), parent.entries[parent.next - 1].name);
            continue;
        }
        const platform::DirectoryEntry& entry = frame.entries[frame.next++];
        path.resize(frame.base);
        path += entry.name;
        const int level = depth + static_cast<int>(frames.size()) - 1;
        const Action action = visit(cursor.Here(), entry, path, level);
        if (action == Action::Stop) {
            return WalkEnd::Stopped;
        }
        if (entry.directory && action == Action::Enter) {
            if (!cursor.Down(entry.name)) {
                whole = false;
                continue;
            }
            path += '/';
            read();
        }
    }
    return whole ? WalkEnd::Done : WalkEnd::Failed;
}

} // namespace

std::string GetTempDir() {
    return platform::TempPath();
}

bool WalkTree(const std::string& folder, int depth, const TFileFoundEvent& onFile,
              const TDirFoundEvent& onDir, bool* complete) {
    std::string buffer = folder;
    AppendSlash(buffer);
    auto top = platform::Folder::Open(buffer);
    if (!top) {
        if (complete != nullptr) {
            *complete = false;
        }
        return true;
    }
    const WalkEnd end = Walk(
        std::move(*top), buffer, depth,
        [&](const platform::Folder&, const platform::DirectoryEntry& entry, const std::string& path,
            int level) {
            bool skip = false;
            bool stop = false;
            if (entry.directory) {
                if (onDir) {
                    onDir(path, level, skip, stop);
                }
                // skip wins over a stop set with it
                return skip ? Action::Skip : (stop ? Action::Stop : Action::Enter);
            }
            if (onFile) {
                onFile(path, level, stop);
            }
            return stop ? Action::Stop : Action::Enter;
        },
        [](const platform::Folder&, const std::string&) {});
    if (complete != nullptr) {
        *complete = end != WalkEnd::Failed;
    }
    return end != WalkEnd::Stopped;
}

bool DeleteTreeBelow(const platform::Folder& parent, const std::string& name) {
    // Removing entries needs a writable folder; an unpacked read-only one
    // must not keep its content alive.
    parent.MakeOwnerWritable(name);
    auto self = parent.OpenChild(name);
    if (!self) {
        return false;
    }
    std::string path = "/";
    bool whole = true;
    const WalkEnd end = Walk(
        std::move(*self), path, 0,
        [&whole](const platform::Folder& folder, const platform::DirectoryEntry& entry,
                 const std::string&, int) {
            if (entry.directory) {
                folder.MakeOwnerWritable(entry.name);
            } else if (!folder.DeleteFile(entry.name)) {
                whole = false;
            }
            return Action::Enter;
        },
        [&whole](const platform::Folder& folder, const std::string& child) {
            whole = folder.RemoveFolder(child) && whole;
        });
    return parent.RemoveFolder(name) && whole && end == WalkEnd::Done;
}

bool DeleteTree(const std::string& folder) {
    std::string buffer = folder;
    while (buffer.size() > 1 && buffer.back() == '/') {
        buffer.pop_back();
    }
    // A link in place of the folder is no folder: what it points to stays.
    if (!platform::DirectoryExists(buffer)) {
        return true;
    }
    const auto slash = buffer.rfind('/');
    const std::string parentPath =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : buffer.substr(0, slash));
    const std::string name = slash == std::string::npos ? buffer : buffer.substr(slash + 1);
    const auto parent = platform::Folder::Open(parentPath);
    return parent && !name.empty() && DeleteTreeBelow(*parent, name);
}

bool ListFiles(const std::string& folder, std::vector<std::string>& list) {
    std::string buffer = folder;
    AppendSlash(buffer);
    auto top = platform::Folder::Open(buffer);
    if (!top) {
        return false;
    }
    const WalkEnd end = Walk(
        std::move(*top), buffer, 0,
        [&list](const platform::Folder&, const platform::DirectoryEntry& entry,
                const std::string& path, int) {
            if (!entry.directory) {
                list.push_back(path);
            }
            return Action::Enter;
        },
        [](const platform::Folder&, const std::string&) {});
    return end == WalkEnd::Done;
}
