#pragma once

#include <string>

namespace unit_archive {

// A loader message without its trailing control characters, blanks and full stops.
std::string TrimMessageTail(std::string message);

// True when the report holds "error" with only the letters A-Z taken without case.
// In UTF-8 a continuation byte is never a letter of "error", so no match can begin
// inside a character.
bool ReportHasError(const std::string& report);

// Repeats replacing "\r\n\r\n" by "\r\n" until a pass changes nothing, so a run of
// line ends becomes one; a lone CR or LF stays.
void CollapseBlankLines(std::string& text);

} // namespace unit_archive
