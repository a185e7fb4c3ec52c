/*
 * Sleeps until a steady-clock deadline, handed to the kernel as an absolute time.
 */
#include "platform/Sleep.h"

#include <cerrno>
#include <ctime>

namespace platform {

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
    // steady_clock is CLOCK_MONOTONIC here, so the deadline needs no conversion.
    const auto since = deadline.time_since_epoch();
    // Whole seconds come off first, so the rest fits tv_nsec: 2.5 s becomes 2 and 500000000.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec until{
        static_cast<time_t>(seconds.count()),
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
    // Being absolute, the same deadline serves again after a signal without lengthening the sleep.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace platform
