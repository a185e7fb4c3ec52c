#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What the command line asks for.
struct TCliArguments {
    enum TCommand { Help, Version, Watch, Unpack };
    TCommand Command = Help;
    std::optional<std::string> Folder;             // watch: the folder given, if any
    std::optional<std::vector<std::string>> Kinds; // watch: the kinds given, if any
    std::vector<std::string> Archives;             // unpack: in the order given
    bool Keep = false;                             // archives stay where they are once unpacked
};

// Bad input, with the one line that says what is wrong.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name. Throws TUsageError on an
// unknown command or option, a missing or surplus argument, or a kind that is
// not .zip, .lzh or .cab.
TCliArguments ParseCliArguments(const std::vector<std::string>& arguments);

// The text --help prints.
std::string CliUsage(const std::string& program);
