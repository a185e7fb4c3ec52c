/*
 * Writes an open handle as a path under /proc and takes such a text apart again. The path carries
 * the process id instead of "self", so it means the same handle when another process reads it.
 * Parsing checks the form only, not whether the process or the handle exists.
 */
#include "platform/HandleReference.h"

#include <charconv>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kProcess = "/proc/";
constexpr std::string_view kHandles = "/fd/";

// A decimal number without sign or leading zero, to the end of text.
template <typename Number> std::optional<Number> Decimal(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0') || text.front() == '-' ||
        text.front() == '+') {
        return std::nullopt;
    }
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Turns away trailing text such as "12a" and a number too large for its type.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string HandleReference(const UniqueHandle& handle) {
    return std::string(kProcess) + std::to_string(::getpid()) + std::string(kHandles) +
           std::to_string(handle.get());
}

std::optional<ReferencedHandle> ParseHandleReference(std::string_view text) {
    if (!text.starts_with(kProcess)) {
        return std::nullopt;
    }
    text.remove_prefix(kProcess.size());
    const auto slash = text.find(kHandles);
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto process = Decimal<long>(text.substr(0, slash));
    // "/proc/123/fd/7" gives 123 and 7, while "/proc/123/fd/7/x" fails on the rest "7/x".
    const auto handle = Decimal<NativeHandle>(text.substr(slash + kHandles.size()));
    // Handle 0 is a valid descriptor, but no process has the id 0.
    if (!process || !handle || *process == 0) {
        return std::nullopt;
    }
    return ReferencedHandle{*process, *handle};
}

} // namespace platform
