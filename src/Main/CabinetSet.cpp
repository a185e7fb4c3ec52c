/*
 * Collects the parts of a multi-part cabinet by following the neighbour names in their headers,
 * first backwards and then forwards from the given file. Each step finds the named file in the
 * same folder, reads its header and accepts it only if the two parts agree on the set and on being
 * neighbours. The outcome gathers in one CabinetSet, whose kind and problem record the first thing
 * that went wrong while the parts found so far are kept.
 */
#include "Main/CabinetSet.h"

#include "Main/CabinetHeader.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/FileAttributes.h"
#include "platform/FileStart.h"

#include <algorithm>
#include <optional>

namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string BaseName(const std::string& path) {
    // Without a slash, npos + 1 wraps to 0 and the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

// Names come from the cabinet: no control character reaches a report.
std::string Shown(const std::string& stored) {
    std::string shown;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const auto c = static_cast<unsigned char>(stored[i]);
        // C1 controls are C2 80 to C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < stored.size() &&
            static_cast<unsigned char>(stored[i + 1]) < 0xA0 &&
            static_cast<unsigned char>(stored[i + 1]) >= 0x80) {
            shown += '_';
            ++i;
        } else {
            shown += c < 0x20 || c == 0x7F ? '_' : stored[i];
        }
    }
    return shown;
}

bool SameAsciiText(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

bool IsFile(const std::string& path) {
    const platform::FileAttributes attributes = platform::GetFileAttributes(path);
    // Links are refused, so a part name cannot lead out of the folder through one.
    return attributes.valid && !attributes.directory && !attributes.symlink;
}

// The path of the part stored as name in folder; empty when there is none.
std::string FindPart(const std::string& folder, const std::string& stored) {
    const std::string name = CabinetPartName(stored);
    if (name.empty()) {
        return "";
    }
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    // The exact spelling wins; the folder is searched without regard to ASCII case only when it
    // fails, since stored DOS names often differ in case from the files.
    if (IsFile(prefix + name)) {
        return prefix + name;
    }
    std::string found;
    platform::EnumerateDirectory(folder, [&](const platform::DirectoryEntry& entry) {
        // The entry is checked again with IsFile, which also rules out links.
        if (!entry.directory && SameAsciiText(entry.name, name) && IsFile(prefix + entry.name)) {
            found = prefix + entry.name;
            return false;
        }
        return true;
    });
    return found;
}

std::optional<CabinetHeader> HeaderOf(const std::string& path) {
    // The limit is 36 + 4 + 65535 + 1024 = 66599 bytes, enough for the longest header without
    // loading the archive.
    const auto bytes = platform::ReadFileStart(path, CabinetHeaderLimit);
    return bytes ? ParseCabinetHeader(*bytes) : std::nullopt;
}

// Serves one Resolve call, because the parts and the verdict build up in set_.
class SetWalk {
public:
    explicit SetWalk(const std::string& path) : folder_(FolderOf(path)) {}

    CabinetSet Resolve(const std::string& path) {
        const auto header = HeaderOf(path);
        // An unreadable header and a cabinet without neighbours end alike: the file is its own
        // only part, and the kind keeps its default.
        if (!header || (!header->hasPrevious && !header->hasNext)) {
            set_.parts = {path};
            return set_;
        }
        set_.kind = CabinetSet::Kind::Whole;
        set_.parts = {path};
        // Back to the first part, then on from the part met to the last.
        std::string at = path;
        CabinetHeader atHeader = *header;
        while (atHeader.hasPrevious && Step(at, atHeader, true)) {
        }
        // The forward walk restarts from the given file and runs even when the backward walk
        // failed, so later parts are still listed.
        at = path;
        atHeader = *header;
        while (atHeader.hasNext && Step(at, atHeader, false)) {
        }
        return set_;
    }

private:
    // Follows the name at's header gives for its neighbour; false at the end
    // of the walk, with the set's kind and problem telling why.
    bool Step(std::string& at, CabinetHeader& atHeader, bool backwards) {
        const std::string& stored = backwards ? atHeader.previous : atHeader.next;
        const std::string what = backwards ? "the part before it" : "the part after it";
        const std::string part = FindPart(folder_, stored);
        if (part.empty()) {
            Fail(CabinetSet::Kind::Missing, "a part of the cabinet set is missing: " +
                                                Shown(stored) + " (named by " + BaseName(at) + ")");
            return false;
        }
        // A name already in the list means the chain loops. Since each accepted step adds a new
        // part and their number is capped, the walk must end.
        if (std::find(set_.parts.begin(), set_.parts.end(), part) != set_.parts.end() ||
            set_.parts.size() >= MostCabinetParts) {
            Fail(CabinetSet::Kind::Broken, BaseName(at) + " names " + Shown(stored) + " as " +
                                               what + ", which is already a part of its set");
            return false;
        }
        const auto header = HeaderOf(part);
        if (!header) {
            Fail(CabinetSet::Kind::Broken, BaseName(at) + " names " + Shown(stored) + " as " +
                                               what + ", but " + BaseName(part) +
                                               " is not a cabinet");
            return false;
        }
        // The neighbour must name this part back, or the two belong to no one set.
        const bool namesBack = backwards ? header->hasNext : header->hasPrevious;
        const std::string back = backwards ? header->next : header->previous;
        // If a.cab names b.cab as next, b.cab must have a previous part, carry the same set id,
        // and its previous name must resolve to the very path of a.cab. Comparing resolved paths
        // lets the stored case differ.
        if (!namesBack || header->setId != atHeader.setId || FindPart(folder_, back) != at) {
            Fail(CabinetSet::Kind::Broken,
                 BaseName(at) + " names " + Shown(stored) + " as " + what + ", but " +
                     BaseName(part) + " does not continue it" +
                     (namesBack ? " (it names " + Shown(back) + ")" : ""));
            return false;
        }
        if (backwards) {
            // Inserting in front keeps the list in set order: from part 3, the steps give 2 3 and
            // then 1 2 3.
            set_.parts.insert(set_.parts.begin(), part);
        } else {
            set_.parts.push_back(part);
        }
        at = part;
        // stored refers into atHeader, so the header may be replaced only after the last use of
        // that name.
        atHeader = *header;
        return true;
    }

    void Fail(CabinetSet::Kind kind, std::string problem) {
        // Only the first failure is kept: a problem met going back is not overwritten by one met
        // going forward.
        if (set_.kind == CabinetSet::Kind::Whole) {
            set_.kind = kind;
            set_.problem = std::move(problem);
        }
    }

    std::string folder_;
    CabinetSet set_;
};

} // namespace

CabinetSet ResolveCabinetSet(const std::string& path) {
    return SetWalk(path).Resolve(path);
}
