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

TEST(FormatKBTest, GroupsInThreesWithTheLocalesSeparatorsAndAsciiDigitsEverywhere) {
    // Qt carries its own locale data, so no system locale need be installed.
    const struct {
        const char* locale;
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {"en_US", 536870912, "524,288.00KB"},
        {"de_DE", 536870912, "524.288,00KB"},
        {"fr_FR", 536870912, "524\u202f288,00KB"},
        {"ja_JP", 536870912, "524,288.00KB"},
        // Locales that leave a group of four alone.
        {"es_ES", 5120000, "5.000,00KB"},
        {"pl_PL", 5120000, "5\u00a0000,00KB"},
        // Groups of two after the first three.
        {"hi_IN", 536870912, "524,288.00KB"},
        {"hi_IN", 25275904000ULL, "24,683,500.00KB"},
        // Arabic separators, never Arabic digits.
        {"ar_EG", 536870912, "524\u066c288\u066b00KB"},
        {"C", 536870912, "524,288.00KB"}, // C leaves grouping out by default
        {"en_US", 999 * 1024, "999.00KB"},
        {"de_DE", 1000 * 1024, "1.000,00KB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatKB(c.bytes, QLocale(QString::fromLatin1(c.locale))), c.text)
            << c.locale << " " << c.bytes;
    }
}
