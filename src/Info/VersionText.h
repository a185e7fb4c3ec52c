#pragma once

#include <optional>
#include <string>

// Answers a version query "A\B\Key" from the version information text: the
// value of Key in the section [A\B]. Section and key names are compared
// without regard to ASCII case; the value is returned as it stands.
std::optional<std::string> QueryVersionValue(const std::string& text, const std::string& query);
