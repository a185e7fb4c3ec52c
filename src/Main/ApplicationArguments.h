#pragma once

#include <array>

// What the program hands to the toolkit: its own name and nothing else. The
// program reads no command-line arguments (but --help and --version, answered
// before the toolkit starts), and the toolkit's own options
// (-reverse, -stylesheet, -platform, ...) must not act either; a launcher may
// still pass any argument, which is ignored. The platform plugin can still be
// chosen through the environment (QT_QPA_PLATFORM).
class TApplicationArguments {
public:
    // A start with an empty argument vector still gives the toolkit a name.
    explicit TApplicationArguments(char* programName)
        : FValues{programName != nullptr ? programName : FFallbackName, nullptr} {}
    TApplicationArguments(const TApplicationArguments&) = delete;
    TApplicationArguments& operator=(const TApplicationArguments&) = delete;

    // QApplication keeps references to both for its whole life.
    int& Count() { return FCount; }
    char** Values() { return FValues.data(); }

private:
    char FFallbackName[11] = "autounpack";
    int FCount = 1;
    std::array<char*, 2> FValues;
};
