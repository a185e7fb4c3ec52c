#pragma once

#include <cstdint>
#include <string_view>

// Copies a report into the caller's buffer: at most size - 1 bytes and a NUL,
// cut on a UTF-8 character boundary; nothing at all when size is 0.
void FitReport(std::string_view report, char* buffer, std::uint32_t size);
