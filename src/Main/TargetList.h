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
};

// The archives found during this run, in order of discovery, each with its
// state. Touched only in the UI thread. Every change calls OnChange once.
class TTargetList {
public:
    std::function<void(TTargetList&)> OnChange;

    int Count() const;
    const std::string& Path(int index) const;
    TargetState State(int index) const;
    int IndexOfPath(const std::string& path) const;  // -1 when absent
    int IndexOfState(TargetState state) const;       // first, -1 when none
    void Append(const std::string& path, TargetState state);
    void SetState(int index, TargetState state);
    void Delete(int index);
    void MoveToEnd(int index);

private:
    // (owned by the implementation)
};
