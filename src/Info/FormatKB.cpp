#include "Info/FormatKB.h"

std::string FormatKB(std::uint64_t bytes, const QLocale& locale) {
    // Integer division is exact where a double would not be, and rounds the
    // same way: halves go to the even neighbour.
    std::uint64_t kilobytes = bytes / 1024;
    const std::uint64_t remainder = bytes % 1024;
    if (remainder > 512 || (remainder == 512 && kilobytes % 2 == 1)) {
        ++kilobytes;
    }
    // The pattern always groups, also in locales that would leave it out.
    QLocale grouping = locale;
    grouping.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    const QString zero = grouping.zeroDigit();
    return (grouping.toString(static_cast<qulonglong>(kilobytes)) + grouping.decimalPoint() + zero +
            zero + QStringLiteral("KB"))
        .toStdString();
}
