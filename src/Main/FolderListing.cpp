/*
 * Keeps a folder's entries in a vector, with a map from name to index so that one reported change
 * costs no search. Read either applies the changes reported since the last call or drops
 * everything and lists the folder again. The pointer it returns is to the object's own vector,
 * which the next Read or Forget alters.
 */
#include "Main/FolderListing.h"

#include <utility>

const std::vector<platform::DirectoryEntry>* FolderListing::Read(const platform::Folder& folder) {
    const std::optional<platform::Folder::Identity> id = folder.Id();
    const auto now = std::chrono::steady_clock::now();
    std::vector<platform::FolderChanges::Change> changes;
    // Two absent identities would compare equal, so id itself is tested first. Take comes last,
    // and its failure leads to a full read.
    if (id && id_ == id && changes_ && now - readAt_ < ReadAgainEvery && changes_->Take(changes)) {
        Apply(changes);
        return &entries_;
    }
    Forget();
    // Watched before it is read: a change made while it is read is then
    // reported too, and the last word on each name is the report's.
    changes_ = platform::FolderChanges::Watch(folder);
    std::optional<std::vector<platform::DirectoryEntry>> entries = folder.ReadEntries();
    if (!entries) {
        Forget();
        return nullptr;
    }
    entries_ = std::move(*entries);
    positions_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        positions_.emplace(entries_[i].name, i);
    }
    changes.clear();
    // Reports may repeat what the read already saw; Add and Remove both tolerate that. Only this
    // branch sets id_, which lets the next call reuse the listing.
    if (id && changes_ && changes_->Take(changes)) {
        Apply(changes);
        id_ = id;
        readAt_ = now;
    } else {
        // Good for this once; read again next time.
        changes_.reset();
    }
    return &entries_;
}

void FolderListing::Forget() {
    id_.reset();
    changes_.reset();
    entries_.clear();
    positions_.clear();
}

void FolderListing::Apply(std::vector<platform::FolderChanges::Change>& changes) {
    for (platform::FolderChanges::Change& change : changes) {
        if (change.added) {
            Add(change);
        } else {
            Remove(change.name);
        }
    }
}

void FolderListing::Add(platform::FolderChanges::Change& change) {
    const auto [at, inserted] = positions_.try_emplace(change.name, entries_.size());
    if (inserted) {
        entries_.push_back({std::move(change.name), change.directory});
    } else {
        // Renamed over what had the name.
        entries_[at->second].directory = change.directory;
    }
}

void FolderListing::Remove(const std::string& name) {
    const auto at = positions_.find(name);
    if (at == positions_.end()) {
        return;
    }
    const std::size_t index = at->second;
    positions_.erase(at);
    // The last entry fills the gap so no other index shifts: removing index 1 of 4 moves entry 3
    // to 1. The last entry itself is only popped, as writing its position would bring the erased
    // name back.
    if (index + 1 != entries_.size()) {
        entries_[index] = std::move(entries_.back());
        positions_[entries_[index].name] = index;
    }
    entries_.pop_back();
}
