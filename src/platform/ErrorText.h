#pragma once

#include <string>

namespace platform {

// Keeps the reason of a failed call for LastErrorText() of the calling thread.
void RecordError(int errorNumber);
// The system's text for an error number.
std::string ErrorNumberText(int errorNumber);

} // namespace platform
