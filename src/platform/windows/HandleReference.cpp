#include "platform/HandleReference.h"

#include "platform/windows/Native.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace platform {

namespace {

// \\?\<handle>\<process id>\<handle value in decimal>: never a real path,
// as '<' and '>' are in no name. The modules parse the same form.
constexpr std::string_view kPrefix = "\\\\?\\<handle>\\";
constexpr std::string_view kMiddle = "\\";

// A decimal number without sign or leading zero, to the end of text.
std::optional<std::uint64_t> Decimal(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0') || text.front() == '-' ||
        text.front() == '+') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string HandleReference(const UniqueHandle& handle) {
    return std::string(kPrefix) + std::to_string(::GetCurrentProcessId()) + std::string(kMiddle) +
           std::to_string(reinterpret_cast<std::uintptr_t>(handle.get()));
}

std::optional<ReferencedHandle> ParseHandleReference(std::string_view text) {
    if (!text.starts_with(kPrefix)) {
        return std::nullopt;
    }
    text.remove_prefix(kPrefix.size());
    const auto middle = text.find(kMiddle);
    if (middle == std::string_view::npos) {
        return std::nullopt;
    }
    const auto process = Decimal(text.substr(0, middle));
    const auto handle = Decimal(text.substr(middle + kMiddle.size()));
    if (!process || !handle || *process == 0 ||
        *process > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
        return std::nullopt;
    }
    return ReferencedHandle{static_cast<long>(*process),
                            reinterpret_cast<NativeHandle>(static_cast<std::uintptr_t>(*handle))};
}

} // namespace platform
