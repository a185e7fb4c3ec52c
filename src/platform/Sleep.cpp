/*
 * Sleeps the full time even when signals interrupt it, as nanosleep writes the unslept rest back
 * for the next try.
 */
#include "platform/Sleep.h"

#include <cerrno>
#include <ctime>

namespace platform {

void Sleep(unsigned milliseconds) {
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep refuses a nanosecond part of a whole second
    // or more.
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace platform
