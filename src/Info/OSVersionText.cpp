#include "Info/OSVersionText.h"

#include "platform/ReplaceFile.h"
#include "platform/SystemQueries.h"

#include <string_view>

namespace {

constexpr std::string_view kPrettyName = "PRETTY_NAME=";

// os-release values follow shell quoting: single quotes take everything as it
// stands; in double quotes and outside, a backslash makes the next character
// literal ($, `, ", \ in double quotes).
std::string Unquoted(std::string_view value) {
    std::string text;
    char quote = '\0';
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote == '\'') {
            if (c == '\'') {
                quote = '\0';
            } else {
                text += c;
            }
        } else if (c == '\\' && i + 1 < value.size() &&
                   (quote == '\0' ||
                    std::string_view("$`\"\\").find(value[i + 1]) != std::string_view::npos)) {
            text += value[++i];
        } else if (c == '"' || (c == '\'' && quote == '\0')) {
            quote = quote == c ? '\0' : c;
        } else {
            text += c;
        }
    }
    return text;
}

std::optional<std::string> ReadOsRelease(const std::string& root) {
    // /etc takes precedence; /usr/lib holds the vendor's copy.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::string content;
        if (platform::ReadWholeFile(root + path, content) == platform::ReadOutcome::Read) {
            return content;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> OsReleasePrettyName(const std::string& text) {
    std::string_view rest(text);
    std::optional<std::string> found;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.substr(0, kPrettyName.size()) == kPrettyName) {
            found = Unquoted(line.substr(kPrettyName.size()));
        }
    }
    if (found && found->empty()) {
        return std::nullopt;
    }
    return found;
}

std::string GetLinuxVersionLine(const std::string& root,
                                const std::optional<std::string>& kernelRelease) {
    std::string name = "Unknown";
    if (const auto osRelease = ReadOsRelease(root)) {
        // The default that os-release itself gives for a missing name.
        name = OsReleasePrettyName(*osRelease).value_or("Linux");
    }
    return name + " (Kernel " + kernelRelease.value_or("Unknown") + ")";
}

std::string GetOSVersionText() {
    try {
        return GetLinuxVersionLine("", platform::KernelRelease());
    } catch (...) {
        // Only running out of memory gets here.
        return "Linux";
    }
}
