#pragma once

#include <string>
#include <string_view>

namespace platform {

// HMAC-SHA-256 of text under key, as 64 lower-case hexadecimal digits.
std::string HmacSha256Hex(std::string_view key, std::string_view text);

} // namespace platform
