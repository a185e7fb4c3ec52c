#include "platform/ErrorText.h"

#include "platform/FileOperations.h"

#include <system_error>

namespace platform {

namespace {
thread_local std::string lastErrorText;
}

std::string ErrorNumberText(int errorNumber) {
    return std::generic_category().message(errorNumber);
}

void RecordError(int errorNumber) {
    lastErrorText = ErrorNumberText(errorNumber);
}

std::string LastErrorText() {
    return lastErrorText;
}

} // namespace platform
