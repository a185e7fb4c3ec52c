#pragma once

#include <string>
#include <string_view>
#include <vector>

// One argument of a command line, as the adapter quotes them: a text in double
// quotes with every inner quote written twice; unquoted text ends at a blank.
struct CommandArgument {
    std::string text;
    bool quoted = false; // began with a quote: a path, never an option
};

struct SplitCommand {
    std::vector<CommandArgument> arguments;
    bool unclosedQuote = false; // the line ended inside quotes
};

SplitCommand SplitCommandLine(std::string_view line);
