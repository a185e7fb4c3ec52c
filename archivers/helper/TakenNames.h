#pragma once

#include "EntryPath.h"
#include "NamePolicy.h"

#include <string>
#include <unordered_map>

// The paths one sink has given out below the destination, so that two
// different stored names never end as one file. Under the Windows policy
// names are compared as Windows compares them (CaseFold.h): "README.TXT"
// and "Readme.txt" are one name, so the second gets a mark; folders whose
// names differ only in case are one folder, spelled as the first entry that
// named it spelled it.
class TakenNames {
public:
    explicit TakenNames(NamePolicy policy) : policy_(policy) {}

    NamePolicy Policy() const { return policy_; }

    // Spells the first count components of path as they were first given.
    void SpellFolders(EntryPath& path, std::size_t count);

    struct Given {
        std::string display; // the path given, components joined by '/'
        bool again = false;  // given to the same stored name before
    };
    // The file path for stored: path itself unless another stored name has
    // it, else its last component with the mark of stored (and a counter
    // when that too is taken); path is changed to what is given. A file
    // named like a folder given before is spelled like that folder, so
    // that it meets the folder in the destination as it would on Windows.
    Given Distinguish(EntryPath& path, const std::string& stored);

    // The destination holds the path given last although no entry of this
    // run was given it (the file system compares names in a way the key
    // does not): takes it for someone else's and gives another.
    Given Refused(EntryPath& path, const std::string& stored, const std::string& display);

private:
    // The display itself under Posix, its case key under Windows (held in key_).
    const std::string& Key(const std::string& display);

    NamePolicy policy_;
    // Each file path given out, by its key, with the stored name it was given to.
    std::unordered_map<std::string, std::string> storedNames_;
    // Windows policy: every folder and file path given out, by its key, with
    // the spelling of its last component.
    std::unordered_map<std::string, std::string> spelled_;
    // The stored name kept for a path found in use: none is empty.
    static constexpr const char* kInUse = "";
    std::string key_;
};
