#include "Info/FormatKB.h"

#include <QString>

std::string FormatKB(std::uint64_t bytes, const QLocale& locale) {
    // Integer division is exact where a double would not be, and rounds the
    // same way: halves go to the even neighbour.
    std::uint64_t kilobytes = bytes / 1024;
    const std::uint64_t remainder = bytes % 1024;
    if (remainder > 512 || (remainder == 512 && kilobytes % 2 == 1)) {
        ++kilobytes;
    }
    // Grouped here rather than by QLocale: the pattern groups in threes with
    // ASCII digits everywhere, where a locale may skip a group of four
    // (es, pl), group by twos (hi) or bring its own digits (ar).
    const std::string digits = std::to_string(kilobytes);
    const std::string group = locale.groupSeparator().toStdString();
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += group;
        }
        text += digits[i];
    }
    return text + locale.decimalPoint().toStdString() + "00KB";
}
