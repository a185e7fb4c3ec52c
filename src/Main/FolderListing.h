#pragma once

#include "platform/DirectoryEnumeration.h"
#include "platform/Folder.h"
#include "platform/FolderChanges.h"

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The entries of the folder archives are being unpacked in, kept from one
// archive's step to the next: reading a folder of thousands of names costs
// more than unpacking a small archive. Kept up to date from the kernel's
// report of every change to the folder's names, and read afresh when that
// report cannot be had or lost something, for another folder, and at least
// once a second whatever it says.
class FolderListing {
public:
    static constexpr std::chrono::seconds ReadAgainEvery{1};

    // The folder's entries now (in no particular order); nothing when it
    // cannot be read.
    const std::vector<platform::DirectoryEntry>* Read(const platform::Folder& folder);
    // The next Read reads the folder afresh.
    void Forget();

private:
    void Apply(std::vector<platform::FolderChanges::Change>& changes);
    void Add(platform::FolderChanges::Change& change);
    void Remove(const std::string& name);

    std::optional<platform::Folder::Identity> id_;
    std::optional<platform::FolderChanges> changes_;
    std::chrono::steady_clock::time_point readAt_;
    std::vector<platform::DirectoryEntry> entries_;
    std::unordered_map<std::string, std::size_t> positions_; // name -> index in entries_
};
