#include "../LegacyText.h"

#include "WideText.h"

#include <windows.h>

namespace {

constexpr UINT kCp932 = 932;

// The UTF-16 of bytes that are whole CP932 characters, or false.
bool Widen(std::string_view bytes, std::wstring& wide) {
    if (bytes.empty()) {
        wide.clear();
        return true;
    }
    const int size = static_cast<int>(bytes.size());
    const int length =
        MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    wide.resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(),
                               length) == length;
}

// Bytes Windows's table maps to a control or private-use character where
// CP932 proper (and so the Linux build) has none: the same names on both.
bool OutsideCp932(BYTE single) {
    return single == 0x80 || single == 0xA0 || single >= 0xFD;
}

bool AnyOutsideCp932(std::string_view raw) {
    for (const char c : raw) {
        if (OutsideCp932(static_cast<BYTE>(c))) {
            return true;
        }
    }
    return false;
}

} // namespace

bool Cp932ToUtf8(std::string_view raw, std::string& utf8) {
    std::wstring wide;
    if (!AnyOutsideCp932(raw) && Widen(raw, wide)) {
        utf8 = Utf8FromWide(wide);
        return true;
    }
    // Some byte is not CP932: one character at a time, as the POSIX decoder
    // goes, a lead byte with its trail byte or a byte alone.
    std::wstring text;
    std::wstring one;
    for (std::size_t i = 0; i < raw.size();) {
        const auto lead = static_cast<BYTE>(raw[i]);
        if (i + 1 < raw.size() && IsDBCSLeadByteEx(kCp932, lead) && Widen(raw.substr(i, 2), one)) {
            text += one;
            i += 2;
        } else if (!OutsideCp932(lead) && Widen(raw.substr(i, 1), one)) {
            text += one;
            ++i;
        } else {
            text += L'_';
            ++i;
        }
    }
    utf8 = Utf8FromWide(text);
    return true;
}
