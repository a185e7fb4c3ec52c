/*
 * Joins arguments into one command line with spaces, quoting those that are empty or hold white
 * space or quotes.
 */
#include "CommandQuoting.h"

#include "WideText.h"

namespace {

void AppendQuoted(const std::wstring& argument, std::wstring& line) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line.push_back(L'"');
    // Counts the pending run of backslashes, written once the next character is known: one before
    // a quote becomes three, the last of which escapes the quote.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each is doubled.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line.push_back(c);
    }
    // Doubled, so that an argument ending in a backslash does not escape the closing quote.
    line.append(backslashes * 2, L'\\'); // before the closing quote
    line.push_back(L'"');
}

} // namespace

std::wstring QuotedCommandLine(const std::vector<std::string>& arguments) {
    std::wstring line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) {
            line.push_back(L' ');
        }
        AppendQuoted(WideFromUtf8(argument), line);
    }
    return line;
}
