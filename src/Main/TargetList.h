#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

enum TargetState : std::uint8_t {
    tsWaiting = 0,
    tsExtracting = 1,
    tsDone = 2,
    tsFailed = 3,
    tsGone = 4,   // outcome only: never stored
    tsHidden = 5, // outcome only: never stored
    // outcome only, never stored: still being written, or locked by another copy
    tsNotReady = 6,
};

// The archives found during this run, in order of discovery, each with its
// state. Touched only in the UI thread. Every change calls OnChange once.
// Paths are unique and compared exactly (the file system decides identity).
// A bad index, an outcome state or a path already listed is a caller's bug:
// the list throws and stays as it was.
class TTargetList {
public:
    std::function<void(TTargetList&)> OnChange;

    int Count() const;
    const std::string& Path(int index) const;
    TargetState State(int index) const;
    int IndexOfPath(const std::string& path) const; // -1 when absent
    int IndexOfState(TargetState state) const;      // first, -1 when none
    // How deep inside other archives the archive was found: 0 for one put in
    // the folder, 1 for one unpacked from it, and so on.
    int Depth(int index) const;
    // An entry appended later under path (when the look at the folder finds
    // it) gets depth; a note is used once.
    void NoteDepth(const std::string& path, int depth);
    void Append(const std::string& path, TargetState state);
    void SetState(int index, TargetState state);
    void Delete(int index);
    void MoveToEnd(int index);

private:
    struct TEntry {
        std::string path;
        TargetState state;
        std::uint64_t order; // rises along the list; an entry keeps it until moved
        int depth = 0;
    };

    int IndexOfOrder(std::uint64_t order) const;
    void CheckIndex(int index) const;
    void Changed();

    std::vector<TEntry> FEntries;
    // Path to order number: with the entries sorted by order, a look-up is a
    // hash probe and a binary search, and deleting or moving an entry leaves
    // every other entry's number as it is.
    std::unordered_map<std::string, std::uint64_t> FOrderOfPath;
    std::uint64_t FNextOrder = 0;
    std::unordered_map<std::string, int> FNotedDepth;
};
