#pragma once

#include <chrono>

namespace platform {

// Sleeps until deadline, on the clock steady_clock reads.
void SleepUntil(std::chrono::steady_clock::time_point deadline);

} // namespace platform
