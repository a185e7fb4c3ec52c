#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class ArchiverModule { SevenZip, Unlha, Cab };

// What a module was asked to do, read from its command line.
struct ModuleCommand {
    enum class Action {
        Extract, // archive (and a cabinet set's further parts), destination
        Pack,    // archive, base, files
        Refuse,  // refusal holds the Error report
    };
    Action action = Action::Refuse;
    std::string archive;
    std::vector<std::string> furtherParts; // a cabinet set's parts after the first, in order
    std::string destination;
    std::string base;
    std::vector<std::string> files;
    std::string refusal;
};

// Reads a command line in the syntax of the given module. A command accepts
// the switches the program's adapters send for it and no others; anything not
// understood (a switch, a command, an extra argument, an unclosed quote)
// gives Refuse with a report that names it.
ModuleCommand ParseModuleCommand(ArchiverModule module, std::string_view commandLine);
