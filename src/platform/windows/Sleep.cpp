#include "platform/Sleep.h"

#include "platform/windows/Native.h"

#include <algorithm>

namespace platform {

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
    // Sleep takes a length; checked again after each, as it may end early.
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        ::Sleep(static_cast<DWORD>(std::min<long long>(left.count(), 0x7fffffff)));
    }
}

} // namespace platform
