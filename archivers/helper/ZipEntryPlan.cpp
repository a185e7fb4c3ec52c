#include "ZipEntryPlan.h"

#include "EntryName.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace {

std::string Key(const std::vector<std::string>& components, std::size_t count) {
    std::string key;
    for (std::size_t i = 0; i < count; ++i) {
        key += components[i];
        key += '/';
    }
    return key;
}

bool Decodable(const ZipListedEntry& listed, const ZipDataEntry& data) {
    if (listed.encrypted || data.Encrypted() || (data.method != 0 && data.method != 8)) {
        return false;
    }
    if (listed.info.size >= 0 && static_cast<std::uint64_t>(listed.info.size) != data.size) {
        return false;
    }
    return data.method != 0 || data.compressedSize == data.size;
}

// Marks files stored twice and tells whether names meet in a way only the
// order settles.
bool NamesMeet(std::vector<ZipPlan::Entry>& entries) {
    bool meet = false;
    std::set<std::string> folders;
    std::map<std::string, std::vector<std::size_t>> occupants;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryInfo& info = entries[i].info;
        EntryPath path = MakeEntryPath(info.rawName, info.encoding);
        if (path.components.empty()) {
            // A file without a name fails the run: where depends on the order.
            meet = meet || info.kind != EntryKind::Directory;
            continue;
        }
        std::size_t parents = path.components.size() - 1;
        for (std::size_t count = 1; count <= parents; ++count) {
            folders.insert(Key(path.components, count));
        }
        std::string key = Key(path.components, path.components.size());
        if (info.kind == EntryKind::Directory) {
            folders.insert(key);
        } else {
            occupants[key].push_back(i);
        }
    }
    for (auto& [key, indices] : occupants) {
        if (folders.count(key) != 0) {
            meet = true;
        }
        bool allFiles = std::all_of(indices.begin(), indices.end(), [&](std::size_t i) {
            return entries[i].info.kind == EntryKind::File;
        });
        if (!allFiles) {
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

bool MakeZipPlan(std::vector<ZipListedEntry> listed, std::vector<ZipDataEntry> data,
                 ZipPlan& plan) {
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
            return false;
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
    plan.inOrder = NamesMeet(plan.entries);
    return true;
}
