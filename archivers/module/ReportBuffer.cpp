#include "ReportBuffer.h"

#include <cstring>

namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

void FitReport(std::string_view report, char* buffer, std::uint32_t size) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    std::size_t length = report.size();
    if (length > size - 1) {
        length = size - 1;
        // Back up to the first byte of the character the cut would split.
        while (length > 0 && IsContinuationByte(report[length])) {
            --length;
        }
    }
    std::memcpy(buffer, report.data(), length);
    buffer[length] = '\0';
}
