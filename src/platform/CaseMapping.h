#pragma once

#include <string>
#include <string_view>

namespace platform {

// Unicode case mapping of UTF-8 text, for names the user compares without
// case. Both may change the length ("ß" becomes "SS").
std::string UpperCaseUtf8(std::string_view text); // full upper-case mapping
std::string CaseFoldUtf8(std::string_view text);  // full case folding

} // namespace platform
