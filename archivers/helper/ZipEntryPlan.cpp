#include "ZipEntryPlan.h"

#include "CaseFold.h"
#include "EntryName.h"

#include <algorithm>
#include <map>
#include <string>

namespace {

constexpr std::uint16_t kUtf8Flag = 0x0800;

bool Decodable(const ZipListedEntry& listed, const ZipDataEntry& data) {
    if (listed.encrypted || data.Encrypted() || (data.method != 0 && data.method != 8)) {
        return false;
    }
    if (listed.info.size >= 0 && static_cast<std::uint64_t>(listed.info.size) != data.size) {
        return false;
    }
    return data.method != 0 || data.compressedSize == data.size;
}

// The cleaned paths as a tree of components, so that memory grows with the
// names' total length and not with the square of their depth.
struct PathNode {
    std::map<std::string, std::size_t> children; // component's key -> node index
    std::string spelling;                        // Windows policy: the component as first named
    bool folder = false;
    std::vector<std::size_t> occupants; // entries that are not folders, in order
};

// The node of the path; respelled is set when the Windows policy makes one
// node of components spelled differently (which spelling stays depends on
// the order).
std::size_t NodeOf(std::vector<PathNode>& nodes, const std::vector<std::string>& components,
                   NamePolicy policy, bool& respelled) {
    const bool windows = policy == NamePolicy::Windows;
    std::size_t node = 0;
    for (std::size_t i = 0; i < components.size(); ++i) {
        auto& children = nodes[node].children;
        const auto [at, added] =
            windows ? children.try_emplace(WindowsCaseKey(components[i]), nodes.size())
                    : children.try_emplace(components[i], nodes.size());
        node = at->second;
        if (added) {
            nodes.emplace_back();
            if (windows) {
                nodes.back().spelling = components[i];
            }
        } else if (windows && nodes[node].spelling != components[i]) {
            respelled = true;
        }
        if (i + 1 < components.size()) {
            nodes[node].folder = true;
        }
    }
    return node;
}

// Marks files stored twice and tells whether names meet in a way only the
// order settles.
bool NamesMeet(std::vector<ZipPlan::Entry>& entries, NamePolicy policy) {
    bool meet = false;
    std::vector<PathNode> nodes(1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryInfo& info = entries[i].info;
        EntryPath path = MakeEntryPath(info.rawName, info.encoding, policy);
        if (path.components.empty()) {
            // A file without a name fails the run: where depends on the order.
            meet = meet || info.kind != EntryKind::Directory;
            continue;
        }
        const std::size_t node = NodeOf(nodes, path.components, policy, meet);
        if (info.kind == EntryKind::Directory) {
            nodes[node].folder = true;
        } else {
            nodes[node].occupants.push_back(i);
        }
    }
    for (PathNode& node : nodes) {
        const std::vector<std::size_t>& indices = node.occupants;
        if (indices.empty()) {
            continue;
        }
        meet = meet || node.folder;
        const std::string& first = entries[indices.front()].info.rawName;
        bool sameFiles = std::all_of(indices.begin(), indices.end(), [&](std::size_t i) {
            return entries[i].info.kind == EntryKind::File && entries[i].info.rawName == first;
        });
        if (!sameFiles) {
            // Different stored names cleaned to one path get told apart in
            // the order of the archive.
            meet = meet || indices.size() > 1;
            continue;
        }
        for (std::size_t k = 0; k + 1 < indices.size(); ++k) {
            entries[indices[k]].superseded = true;
        }
    }
    return meet;
}

} // namespace

bool MakeZipPlan(std::vector<ZipListedEntry> listed, std::vector<ZipDataEntry> data, ZipPlan& plan,
                 NamePolicy policy) {
    // libarchive lists entries by where they start; so must the directory.
    std::stable_sort(data.begin(), data.end(), [](const ZipDataEntry& a, const ZipDataEntry& b) {
        return a.localHeaderOffset < b.localHeaderOffset;
    });
    if (listed.size() != data.size()) {
        return false;
    }
    plan.entries.clear();
    plan.entries.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (i > 0 && data[i].localHeaderOffset == data[i - 1].localHeaderOffset) {
            return false;
        }
        if (!listed[i].named || listed[i].info.rawName != data[i].name) {
            // libarchive gives a name flagged as UTF-8 in composed form, and
            // none that is not UTF-8 after all, flagged or not; the stored
            // bytes (which the local header repeats) are what tells two such
            // names apart, and are guessed as though unflagged. An unflagged
            // name it gives otherwise is another's (a Unicode path field).
            if (listed[i].named && (data[i].flags & kUtf8Flag) == 0) {
                return false;
            }
            listed[i].info.rawName = data[i].name;
        }
        ZipPlan::Entry entry;
        entry.info = std::move(listed[i].info);
        if (entry.info.kind == EntryKind::File) {
            if (!Decodable(listed[i], data[i])) {
                return false;
            }
            entry.data = static_cast<long>(i);
        }
        plan.entries.push_back(std::move(entry));
    }
    plan.data = std::move(data);
    plan.inOrder = NamesMeet(plan.entries, policy);
    return true;
}
