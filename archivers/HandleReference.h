#pragma once

// How the program names, to a module it has loaded, a file it holds open:
// the module takes that very handle rather than looking a name up, so what
// the helper reads is what the program claimed and checked.
//
//   Linux:   /proc/<process id>/fd/<descriptor>   (also /proc/self/fd/<n>)
//   Windows: \\?\<handle>\<process id>\<handle value in decimal>
//
// The Windows form can never be a real path: '<' and '>' are in no name. The
// process id ties a reference to the process whose handle table it names.

#include "os/UniqueHandle.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace handle_reference {

#ifdef _WIN32
inline constexpr std::string_view kPrefix = "\\\\?\\<handle>\\";
inline constexpr std::string_view kMiddle = "\\";
#else
inline constexpr std::string_view kPrefix = "/proc/";
inline constexpr std::string_view kMiddle = "/fd/";
inline constexpr std::string_view kSelf = "/proc/self/fd/";
#endif

inline std::uint64_t HandleNumber(NativeHandle handle) {
#ifdef _WIN32
    return reinterpret_cast<std::uintptr_t>(handle);
#else
    return static_cast<std::uint64_t>(handle);
#endif
}

inline NativeHandle HandleFromNumber(std::uint64_t number) {
#ifdef _WIN32
    return reinterpret_cast<NativeHandle>(static_cast<std::uintptr_t>(number));
#else
    return static_cast<NativeHandle>(number);
#endif
}

// Reads one decimal number at text's front and takes it off; nothing when
// there is none.
inline std::optional<std::uint64_t> TakeNumber(std::string_view& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const std::size_t length = static_cast<std::size_t>(end - text.data());
    if (error != std::errc()) {
        return std::nullopt;
    }
    text.remove_prefix(length);
    return value;
}

} // namespace handle_reference

// The reference to handle in process processId's own handle table.
inline std::string FormatHandleReference(NativeHandle handle, unsigned long long processId) {
    namespace hr = handle_reference;
    return std::string(hr::kPrefix) + std::to_string(processId) + std::string(hr::kMiddle) +
           std::to_string(hr::HandleNumber(handle));
}

// The handle a reference names when it is one into process processId's
// table; nothing for any other text, which is then an ordinary path.
inline std::optional<NativeHandle> ParseHandleReference(std::string_view text,
                                                        unsigned long long processId) {
    namespace hr = handle_reference;
#ifndef _WIN32
    if (text.starts_with(hr::kSelf)) {
        text.remove_prefix(hr::kSelf.size());
    } else
#endif
    {
        if (!text.starts_with(hr::kPrefix)) {
            return std::nullopt;
        }
        text.remove_prefix(hr::kPrefix.size());
        const auto process = hr::TakeNumber(text);
        if (!process || *process != processId) {
            return std::nullopt;
        }
        if (!text.starts_with(hr::kMiddle)) {
            return std::nullopt;
        }
        text.remove_prefix(hr::kMiddle.size());
    }
    const auto number = hr::TakeNumber(text);
    if (!number || !text.empty()) {
        return std::nullopt;
    }
#ifndef _WIN32
    if (*number > static_cast<std::uint64_t>(INT32_MAX)) {
        return std::nullopt;
    }
#endif
    return hr::HandleFromNumber(*number);
}
