#pragma once

#include <string>
#include <string_view>

// UTF-8 inside, UTF-16 at the Windows calls. Bytes that are not UTF-8 become
// U+FFFD (a name with them is then refused by the call, never misread).
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// The system's text for an error code, without its closing period or line end.
std::string SystemErrorText(unsigned long code);

// A path for the W calls: made absolute and, when it lies on a drive or a
// share, given the \\?\ prefix so that no length limit or name rewriting
// applies (trailing dots and spaces stay, as the name was given).
std::wstring WidePath(std::string_view path);
