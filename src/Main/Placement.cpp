#include "Main/Placement.h"

#include "platform/DirectoryEnumeration.h"
#include "platform/FileOperations.h"

#include <QString>

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Names are compared without case, as the user sees them. Most names are
// ASCII, which needs no trip through UTF-16.
std::string CaseKey(const std::string& name) {
    std::string key = name;
    for (char& c : key) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
                .toCaseFolded()
                .toStdString();
        }
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

// Cuts text to at most maxBytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// A flattened file name split at its extension, so that a counter can go
// between the two and the stem can shrink to keep the name within the limit.
struct SplitName {
    std::string folder; // with its trailing '/'
    std::string stem;
    std::string ext;

    explicit SplitName(const std::string& path) : folder(FolderOf(path)) {
        const std::string base = path.substr(folder.size());
        const auto dot = base.rfind('.');
        stem = dot == std::string::npos ? base : base.substr(0, dot);
        ext = dot == std::string::npos ? std::string() : base.substr(dot);
        if (ext.size() > MaxFileNameBytes / 2) {
            // An extension this long is no extension worth keeping whole.
            stem += ext;
            ext.clear();
        }
    }

    std::string With(const std::string& counter) const {
        const std::size_t room = MaxFileNameBytes - ext.size() - counter.size();
        return folder + CutUtf8(stem, room) + counter + ext;
    }
};

std::string Counter(unsigned long j) {
    char text[24];
    std::snprintf(text, sizeof text, "%04lX", j);
    return text;
}

// The case keys of the names of every non-folder lying in folder.
std::unordered_set<std::string> FilesBeside(const std::string& folder, std::size_t expected) {
    std::unordered_set<std::string> names;
    names.reserve(expected);
    platform::EnumerateDirectory(folder.empty() ? "/" : folder,
                                 [&](const platform::DirectoryEntry& entry) {
                                     if (!entry.directory) {
                                         names.insert(CaseKey(entry.name));
                                     }
                                     return true;
                                 });
    return names;
}

} // namespace

std::vector<std::string> ChooseNewNames(const std::string& archivePath,
                                        const std::string& scratchFolder,
                                        const std::vector<std::string>& found) {
    const std::string prefix = ChangeFileExt(archivePath, "_");
    const std::string folder = FolderOf(archivePath);
    // Every new name lies in the archive's folder, so names are keyed without it.
    std::unordered_set<std::string> taken = FilesBeside(folder, 2 * found.size());
    // Counters tried for a flattened name stay taken, so the next file with
    // the same flattened name goes on from there: n names cost O(n).
    std::unordered_map<std::string, unsigned long> nextCounter;

    std::vector<std::string> newNames;
    newNames.reserve(found.size());
    for (const std::string& path : found) {
        std::string relative = path.substr(scratchFolder.size());
        for (char& c : relative) {
            if (c == '/') {
                c = '_';
            }
        }
        const SplitName flattened(prefix + relative);
        std::string name = flattened.With("");
        std::string key = CaseKey(name.substr(folder.size()));
        if (taken.count(key) != 0) {
            unsigned long& j = nextCounter[key];
            do {
                name = flattened.With(Counter(j++));
                key = CaseKey(name.substr(folder.size()));
            } while (taken.count(key) != 0);
        }
        taken.insert(key);
        newNames.push_back(std::move(name));
    }
    return newNames;
}

bool PlaceFiles(const std::vector<std::string>& found, const std::vector<std::string>& newNames,
                std::string& errorLine, const MoveFunction& move) {
    for (std::size_t i = 0; i < found.size(); ++i) {
        const bool moved =
            move ? move(found[i], newNames[i]) : platform::MoveFile(found[i], newNames[i]);
        if (!moved) {
            errorLine = "Error: could not place " + newNames[i] + ": " + platform::LastErrorText();
            // The archive stays; nothing of this attempt may stay beside it.
            for (std::size_t k = 0; k < i; ++k) {
                platform::DeleteFile(newNames[k]);
            }
            return false;
        }
    }
    return true;
}
