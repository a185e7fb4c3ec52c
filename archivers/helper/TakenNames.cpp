/*
 * Hands out file paths with the help of two maps: one ties each path's key to the stored name that
 * got it, the other keeps the first spelling of a folder or file under the Windows policy.
 * Distinguish settles the folders first, then tries last components until one is free or already
 * belongs to the same stored name. Refused marks a path as taken and goes through Distinguish
 * again.
 */
#include "TakenNames.h"

#include "CaseFold.h"
#include "NameMark.h"

const std::string& TakenNames::Key(const std::string& display) {
    if (policy_ != NamePolicy::Windows) {
        return display;
    }
    key_ = WindowsCaseKey(display);
    return key_;
}

void TakenNames::SpellFolders(EntryPath& path, std::size_t count) {
    if (policy_ != NamePolicy::Windows) {
        return;
    }
    std::string key;
    for (std::size_t i = 0; i < count; ++i) {
        key += (i == 0 ? "" : "/") + WindowsCaseKey(path.components[i]);
        // After Docs/a, a path DOCS/b becomes Docs/b when both spellings give one key.
        const auto [at, added] = spelled_.try_emplace(key, path.components[i]);
        if (!added) {
            path.components[i] = at->second;
        }
    }
}

TakenNames::Given TakenNames::Distinguish(EntryPath& path, const std::string& stored) {
    SpellFolders(path, path.components.size() - 1);
    const std::string original = path.components.back();
    for (unsigned attempt = 0;; ++attempt) {
        const std::string shown = path.Display();
        const auto [at, added] = storedNames_.try_emplace(Key(shown), stored);
        if (added) {
            if (policy_ == NamePolicy::Windows) {
                const auto [folder, isNew] =
                    spelled_.try_emplace(at->first, path.components.back());
                if (!isNew) {
                    path.components.back() = folder->second;
                    return {path.Display(), false};
                }
            }
            return {shown, false};
        }
        if (at->second == stored) {
            return {shown, true};
        }
        std::string marked = stored;
        if (attempt > 0) {
            marked += '/' + std::to_string(attempt);
        }
        // Starts from the original each time, so that marks do not pile up over the attempts.
        path.components.back() = WithMark(original, marked, LimitFor(policy_));
    }
}

TakenNames::Given TakenNames::Refused(EntryPath& path, const std::string& stored,
                                      const std::string& display) {
    storedNames_[std::string(Key(display))] = kInUse;
    return Distinguish(path, stored);
}
