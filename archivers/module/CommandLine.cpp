/*
 * Splits a command line into arguments in one pass, removing the quotes and noting which arguments
 * began with one.
 */
#include "CommandLine.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

SplitCommand SplitCommandLine(std::string_view line) {
    SplitCommand split;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) {
            ++i;
        }
        if (i == line.size()) {
            break;
        }
        CommandArgument argument;
        argument.quoted = line[i] == '"';
        bool inQuotes = false;
        // Quotes may open in the middle of an argument, and blanks inside them are kept: -o"/a b"
        // becomes the single text -o/a b with quoted false, so it still counts as an option.
        for (; i < line.size() && (inQuotes || !IsBlank(line[i])); ++i) {
            char c = line[i];
            if (c != '"') {
                argument.text += c;
            } else if (!inQuotes) {
                inQuotes = true;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                argument.text += '"'; // a doubled quote inside quotes
                ++i;
            } else {
                inQuotes = false;
            }
        }
        split.unclosedQuote = inQuotes;
        split.arguments.push_back(std::move(argument));
    }
    return split;
}
