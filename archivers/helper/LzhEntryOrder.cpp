#include "LzhEntryOrder.h"

#include "CaseFold.h"
#include "EntryName.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace {

std::uint64_t Mix(std::uint64_t path, std::string_view component) {
    std::uint64_t x = path ^ (std::hash<std::string_view>{}(component) + 0x9E3779B97F4A7C15ULL +
                              (path << 6) + (path >> 2));
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Windows policy: whether one path is spelled two ways by the hashes of each
// path under the policy's key and as spelled, sorted.
bool Respelled(std::vector<std::pair<std::uint64_t, std::uint64_t>>& spellings) {
    std::sort(spellings.begin(), spellings.end());
    return std::adjacent_find(spellings.begin(), spellings.end(), [](const auto& a, const auto& b) {
               return a.first == b.first && a.second != b.second;
           }) != spellings.end();
}

} // namespace

EntryOrder OrderOfLzhEntries(const std::vector<LzhListedEntry>& entries, NamePolicy policy) {
    const bool windows = policy == NamePolicy::Windows;
    EntryOrder order;
    order.superseded.assign(entries.size(), false);
    // Paths that are folders: folder entries and every folder above an entry.
    std::vector<std::uint64_t> folders;
    // Paths of everything else, with the entry's index.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> occupants;
    occupants.reserve(entries.size());
    std::vector<std::uint64_t> lastPrefixes; // the previous entry's, to skip repeats
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spellings;
    std::vector<std::uint64_t> lastSpellings;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LzhListedEntry& entry = entries[i];
        const EntryPath path =
            MakeEntryPath(entry.rawName, static_cast<NameEncoding>(entry.encoding), policy);
        if (path.components.empty()) {
            // A file without a name fails the run: where depends on the order.
            order.inOrder = order.inOrder || entry.Kind() != EntryKind::Directory;
            continue;
        }
        std::uint64_t hash = 0;
        std::uint64_t spelled = 0;
        // Names that differ only in case are one path under Windows; each
        // spelling of it is kept once in a row, as folders are.
        auto next = [&](const std::string& component, std::size_t depth) {
            if (!windows) {
                return Mix(hash, component);
            }
            spelled = Mix(spelled, component);
            const std::uint64_t keyed = Mix(hash, WindowsCaseKey(component));
            if (depth >= lastSpellings.size() || lastSpellings[depth] != spelled) {
                spellings.emplace_back(keyed, spelled);
                lastSpellings.resize(depth + 1);
                lastSpellings[depth] = spelled;
            }
            return keyed;
        };
        for (std::size_t k = 0; k + 1 < path.components.size(); ++k) {
            hash = next(path.components[k], k);
            if (k >= lastPrefixes.size() || lastPrefixes[k] != hash) {
                folders.push_back(hash);
                lastPrefixes.resize(k + 1);
                lastPrefixes[k] = hash;
            }
        }
        hash = next(path.components.back(), path.components.size() - 1);
        if (entry.Kind() == EntryKind::Directory) {
            folders.push_back(hash);
        } else {
            occupants.emplace_back(hash, static_cast<std::uint32_t>(i));
        }
    }
    order.inOrder = order.inOrder || (windows && Respelled(spellings));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::sort(occupants.begin(), occupants.end());
    for (std::size_t begin = 0; begin < occupants.size();) {
        std::size_t end = begin + 1;
        while (end < occupants.size() && occupants[end].first == occupants[begin].first) {
            ++end;
        }
        // A file where a folder goes.
        if (std::binary_search(folders.begin(), folders.end(), occupants[begin].first)) {
            order.inOrder = true;
        }
        const LzhListedEntry& first = entries[occupants[begin].second];
        const bool sameFiles = std::all_of(
            occupants.begin() + static_cast<long>(begin),
            occupants.begin() + static_cast<long>(end), [&](const auto& occupant) {
                const LzhListedEntry& other = entries[occupant.second];
                return other.Kind() == EntryKind::File && other.rawName == first.rawName;
            });
        if (!sameFiles) {
            // Different stored names cleaned to one path get told apart in
            // the order of the archive.
            order.inOrder = order.inOrder || end - begin > 1;
        } else {
            for (std::size_t k = begin; k + 1 < end; ++k) {
                order.superseded[occupants[k].second] = true;
            }
        }
        begin = end;
    }
    return order;
}
