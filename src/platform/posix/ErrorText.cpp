#include "platform/ErrorText.h"

#include <system_error>

namespace platform {

// The numbers recorded here are errno values.
std::string ErrorNumberText(int errorNumber) {
    return std::generic_category().message(errorNumber);
}

} // namespace platform
