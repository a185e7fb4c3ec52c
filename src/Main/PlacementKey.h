#pragma once

#include <string>

// The key that signs this user's placement journals, kept in the user's own
// configuration folder (autounpack/placement.key, mode 0600) and made there
// at its first use. A journal another program wrote into a shared or
// downloads folder cannot carry its signature. Empty when no key can be read
// or made; the reason is then in reason.
std::string PlacementKey(std::string& reason);

// The HMAC-SHA-256 of text under key, in hexadecimal; empty when key is.
std::string SignWithKey(const std::string& key, const std::string& text);
