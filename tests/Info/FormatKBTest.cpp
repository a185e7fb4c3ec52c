#include "Info/FormatKB.h"

#include <gtest/gtest.h>

TEST(FormatKBTest, RoundsHalvesToEvenAndGroupsThousands) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.00KB"},
        {511, "0.00KB"},
        {512, "0.00KB"}, // 0.5 goes to 0
        {513, "1.00KB"},
        {1536, "2.00KB"}, // 1.5 goes to 2
        {2560, "2.00KB"}, // 2.5 goes to 2
        {3584, "4.00KB"}, // 3.5 goes to 4
        {1023 * 1024, "1,023.00KB"},
        {536870912, "524,288.00KB"},
        {2147483648ULL, "2,097,152.00KB"}, // never negative
        {4294967295ULL, "4,194,304.00KB"},
        {25275904000ULL, "24,683,500.00KB"}, // beyond 32 bits: the real size
        {0xFFFFFFFFFFFFFFFFULL, "18,014,398,509,481,984.00KB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatKB(c.bytes, english), c.text) << c.bytes;
    }
}

TEST(FormatKBTest, UsesTheLocalesSeparatorsAndAlwaysGroups) {
    EXPECT_EQ(FormatKB(536870912, QLocale(QLocale::German, QLocale::Germany)), "524.288,00KB");
    EXPECT_EQ(FormatKB(536870912, QLocale(QLocale::French, QLocale::France)), "524\u202f288,00KB");
    // The C locale leaves grouping out by default; the pattern does not.
    EXPECT_EQ(FormatKB(536870912, QLocale::c()), "524,288.00KB");
}
