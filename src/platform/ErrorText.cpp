#include "platform/ErrorText.h"

#include "platform/FileOperations.h"

namespace platform {

namespace {
// Kept as the number and told only when asked: most calls succeed, and
// telling an error goes through the C library's message catalogue.
thread_local int lastErrorNumber = -1; // none yet
} // namespace

void RecordError(int errorNumber) {
    lastErrorNumber = errorNumber;
}

std::string LastErrorText() {
    return lastErrorNumber < 0 ? std::string() : ErrorNumberText(lastErrorNumber);
}

} // namespace platform
