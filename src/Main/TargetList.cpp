/*
 * Keeps the archives in a vector sorted by a rising order number, with a map from path to that
 * number beside it. Append, Delete and MoveToEnd must change both together, or look-ups by path go
 * wrong. Methods that change entries check their arguments first and call Changed last, so the
 * handler sees a finished list.
 */
#include "Main/TargetList.h"

#include <algorithm>
#include <stdexcept>

namespace {

void CheckStoredState(TargetState state) {
    if (state > tsFailed) {
        throw std::invalid_argument("an outcome state is never stored in the target list");
    }
}

} // namespace

int TTargetList::Count() const {
    return static_cast<int>(FEntries.size());
}

const std::string& TTargetList::Path(int index) const {
    CheckIndex(index);
    return FEntries[index].path;
}

TargetState TTargetList::State(int index) const {
    CheckIndex(index);
    return FEntries[index].state;
}

// The map yields the order number, not the position, which shifts whenever an earlier entry is
// deleted or moved.
int TTargetList::IndexOfPath(const std::string& path) const {
    const auto found = FOrderOfPath.find(path);
    return found == FOrderOfPath.end() ? -1 : IndexOfOrder(found->second);
}

int TTargetList::IndexOfState(TargetState state) const {
    const auto found = std::find_if(FEntries.begin(), FEntries.end(),
                                    [state](const TEntry& entry) { return entry.state == state; });
    return found == FEntries.end() ? -1 : static_cast<int>(found - FEntries.begin());
}

int TTargetList::Depth(int index) const {
    CheckIndex(index);
    return FEntries[index].depth;
}

// A second note for the same path replaces the first; an entry already listed keeps its depth, and
// OnChange is not called.
void TTargetList::NoteDepth(const std::string& path, int depth) {
    FNotedDepth[path] = depth;
}

void TTargetList::Append(const std::string& path, TargetState state) {
    CheckStoredState(state);
    // emplace both tests for a duplicate and enters the path; the number is used up only at
    // push_back, so a refused path leaves no gap and keeps its noted depth.
    if (!FOrderOfPath.emplace(path, FNextOrder).second) {
        throw std::invalid_argument("path already in the target list: " + path);
    }
    int depth = 0;
    if (const auto noted = FNotedDepth.find(path); noted != FNotedDepth.end()) {
        depth = noted->second;
        FNotedDepth.erase(noted);
    }
    FEntries.push_back({path, state, FNextOrder++, depth});
    Changed();
}

void TTargetList::SetState(int index, TargetState state) {
    CheckIndex(index);
    CheckStoredState(state);
    FEntries[index].state = state;
    Changed();
}

void TTargetList::Delete(int index) {
    CheckIndex(index);
    // The map entry goes first, as its key is read from the vector entry erased next.
    FOrderOfPath.erase(FEntries[index].path);
    FEntries.erase(FEntries.begin() + index);
    Changed();
}

void TTargetList::MoveToEnd(int index) {
    CheckIndex(index);
    // The last entry stays as it is, with no new number and no OnChange.
    if (index == Count() - 1) {
        return;
    }
    TEntry& entry = FEntries[index];
    entry.order = FNextOrder++;
    FOrderOfPath[entry.path] = entry.order;
    // With orders 0, 1, 2, moving index 0 gives it 3 and the rotation leaves 1, 2, 3, still
    // sorted. From here on the reference entry names whichever entry slid into that place.
    std::rotate(FEntries.begin() + index, FEntries.begin() + index + 1, FEntries.end());
    Changed();
}

// Expects a number that is in the list: gaps are fine, as order 5 among 1, 5, 9 gives index 1, but
// an absent one would give a neighbour's place or Count().
int TTargetList::IndexOfOrder(std::uint64_t order) const {
    const auto found = std::lower_bound(
        FEntries.begin(), FEntries.end(), order,
        [](const TEntry& entry, std::uint64_t wanted) { return entry.order < wanted; });
    return static_cast<int>(found - FEntries.begin());
}

void TTargetList::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) {
        throw std::out_of_range("target list index " + std::to_string(index));
    }
}

void TTargetList::Changed() {
    if (OnChange) {
        OnChange(*this);
    }
}
