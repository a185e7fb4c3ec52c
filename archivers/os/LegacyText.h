#pragma once

#include <string>
#include <string_view>

// Names stored by Japanese tools: CP932 bytes as UTF-8. A byte that starts no
// CP932 character becomes '_' and decoding goes on after it, so a damaged
// name still yields one name of the same shape. False when the system has no
// CP932 table.
bool Cp932ToUtf8(std::string_view raw, std::string& text);
