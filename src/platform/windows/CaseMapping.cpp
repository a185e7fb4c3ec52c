#include "platform/CaseMapping.h"

#include "platform/windows/Native.h"

namespace platform {

namespace {

// The invariant upper case of each UTF-16 unit: what NTFS compares names by
// (its upcase table), so names that are one name here get one key. It maps
// one character to one ("ß" stays), unlike Unicode's full mapping.
std::string Upper(std::string_view text) {
    const std::wstring wide = windows::Wide(text);
    if (wide.empty()) {
        return std::string(text);
    }
    const int length =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(),
                        static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr, 0);
    if (length <= 0) {
        return std::string(text);
    }
    std::wstring upper(static_cast<std::size_t>(length), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(),
                    static_cast<int>(wide.size()), upper.data(), length, nullptr, nullptr, 0);
    return windows::Narrow(upper);
}

} // namespace

std::string UpperCaseUtf8(std::string_view text) {
    return Upper(text);
}

std::string CaseFoldUtf8(std::string_view text) {
    return Upper(text);
}

} // namespace platform
