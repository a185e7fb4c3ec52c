#pragma once

#include <optional>
#include <string>

// One line naming the running system: "<name> (Kernel <release>)", the name
// being PRETTY_NAME of os-release. Never throws.
std::string GetOSVersionText();

// The same line for a system whose files lie below root ("" for "/") and whose
// kernel release is given: a piece that cannot be read is "Unknown", an
// os-release without PRETTY_NAME names the system "Linux".
std::string GetLinuxVersionLine(const std::string& root,
                                const std::optional<std::string>& kernelRelease);

// PRETTY_NAME of an os-release text, its shell quoting undone; nothing when
// the text has none or it is empty.
std::optional<std::string> OsReleasePrettyName(const std::string& text);
