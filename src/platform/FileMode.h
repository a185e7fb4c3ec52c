#pragma once

#include <string>

namespace platform {

// Lets whoever may read the file also run it (chmod +x within the read bits).
// Returns false on failure, the reason then in LastErrorText().
bool MakeExecutable(const std::string& path);

} // namespace platform
