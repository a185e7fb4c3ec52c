/*
 * Turns a system error code into short English text, or into its number when the system has no
 * text for it.
 */
#include "platform/ErrorText.h"

#include "platform/windows/Native.h"

namespace platform {

// The numbers recorded here are the system's error codes (GetLastError).
std::string ErrorNumberText(int errorNumber) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(errorNumber), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
        reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    // On failure text stays null and length 0, which gives an empty message. The system allocated
    // the buffer, so it is freed once copied.
    std::wstring message(text != nullptr ? text : L"", length);
    ::LocalFree(text);
    // "Access is denied." with its line break becomes "Access is denied", which fits inside a
    // longer message.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    if (message.empty()) {
        return "error " + std::to_string(errorNumber);
    }
    return windows::Narrow(message);
}

} // namespace platform
