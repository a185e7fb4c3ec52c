#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 as names are checked, cut and compared; no call to the system, so
// that every build reads names alike.

bool IsValidUtf8(std::string_view text);
// Length of the valid UTF-8 sequence at text[i], 0 when none starts there.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);
// The code point of the valid sequence of length bytes at text[i].
char32_t Utf8CodePoint(std::string_view text, std::size_t i, std::size_t length);
void AppendUtf8(std::string& text, char32_t codePoint);
// The UTF-16 units text takes; a byte that starts no sequence counts as one.
std::size_t Utf16Length(std::string_view text);
