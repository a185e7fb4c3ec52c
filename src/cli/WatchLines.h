#pragma once

#include "Main/TargetList.h"

#include <cstdint>
#include <string>
#include <unordered_map>

// Follows the target list through its change notification and prints every
// change of an entry's state as a line, by comparing with the states last
// seen. An entry the worker put back to waiting (a hidden archive, one not
// ready yet) is printed as waiting once; its later round trips through
// extracting and back are not repeated, or a hidden archive would print two
// lines for every pass of the worker. It prints again when it ends done,
// failed or gone.
class TWatchLines {
public:
    explicit TWatchLines(TTargetList& targets);
    ~TWatchLines();
    TWatchLines(const TWatchLines&) = delete;
    TWatchLines& operator=(const TWatchLines&) = delete;

private:
    struct TSeen {
        TargetState state;
        bool putBack;
        std::uint64_t round;
    };

    void TargetsChange(TTargetList& sender);
    void Seen(const std::string& path, TargetState state);

    TTargetList& FTargets;
    std::unordered_map<std::string, TSeen> FSeen;
    std::uint64_t FRound = 0;
};
