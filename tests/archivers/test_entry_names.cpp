// Stored names made into safe UTF-8 paths: encodings, separators after
// conversion, control characters, ".." resolved inside, and names too long
// for the file system; and the one rule for archive text in reports.

#include "EntryName.h"
#include "ReportText.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    std::string raw;
    NameEncoding encoding;
    std::vector<std::string> components;
};

TEST(EntryName, ConvertsAndSplits) {
    const auto Guess = NameEncoding::Guess;
    const auto Cp932 = NameEncoding::Cp932;
    const auto Utf8 = NameEncoding::Utf8;
    const NameCase cases[] = {
        {"a/b\\c.txt", Guess, {"a", "b", "c.txt"}},
        {"日本/語.txt", Guess, {"日本", "語.txt"}},
        {"日本/語.txt", Utf8, {"日本", "語.txt"}},
        // "表" and "ソ" end in 0x5C in CP932: never a separator.
        {"\x95\x5c\x8e\xa6\\\x83\x5c.txt", Cp932, {"表示", "ソ.txt"}},
        {"\x95\x5c\x8e\xa6/\x83\x5c.txt", Guess, {"表示", "ソ.txt"}},
        {"\xb1\xb2", Cp932, {"ｱｲ"}}, // half-width katakana
        {"\x81\x60", Cp932, {"～"}}, // CP932's own wave dash
        {"a\xff"
         "b",
         Utf8,
         {"a_b"}},                   // flagged UTF-8 that is not
        {"\xff\xfe", Guess, {"__"}}, // neither UTF-8 nor CP932
        {"\x95", Cp932, {"_"}},      // a lead byte cut off
        {"/abs//./x", Guess, {"abs", "x"}},
        {"C:\\x\\y", Guess, {"C:", "x", "y"}},
        {"tab\there\x7f\x01", Guess, {"tab_here__"}},
        {"c1\xc2\x85\xc2\x9f\xc2\xa0", Utf8, {"c1__\xc2\xa0"}}, // NEL, APC; not NBSP
        // ".." takes the component before it away, never more.
        {"../x.txt", Guess, {"x.txt"}},
        {"a/../b.txt", Guess, {"b.txt"}},
        {"a/b/../../../c/./d", Guess, {"c", "d"}},
        {"a/..\\..\\evil", Guess, {"evil"}},
        {"/etc/x", Guess, {"etc", "x"}},
        {"a/..", Guess, {}},
        {"..foo/...", Guess, {"..foo", "..."}},
        {"", Guess, {}},
        {"./", Guess, {}},
    };
    for (const NameCase& c : cases) {
        EntryPath path = MakeEntryPath(c.raw, c.encoding);
        EXPECT_EQ(path.components, c.components) << c.raw;
    }
}

TEST(EntryName, LongComponentKeepsExtensionAndAMarkOfTheWholeOnCharacterBoundary) {
    std::string stem;
    for (int i = 0; i < 120; ++i) {
        stem += "あ"; // 3 bytes each
    }
    std::string shortened = ShortenComponent(stem + ".txt");
    EXPECT_LE(shortened.size(), 255u);
    EXPECT_TRUE(shortened.ends_with("あ" + NameMark(stem + ".txt") + ".txt")) << shortened;
    EXPECT_TRUE(IsValidUtf8(shortened));
    // What is cut away still tells two names apart, the same way every time.
    EXPECT_NE(ShortenComponent(stem + "1.txt"), ShortenComponent(stem + "2.txt"));
    EXPECT_EQ(ShortenComponent(stem + "1.txt"), ShortenComponent(stem + "1.txt"));

    const std::string as(300, 'a');
    EXPECT_EQ(ShortenComponent(as), std::string(246, 'a') + NameMark(as));
    // An "extension" too long to be one is not kept.
    std::string dotted = "x." + std::string(298, 'b');
    EXPECT_EQ(ShortenComponent(dotted), dotted.substr(0, 246) + NameMark(dotted));
    // Shortened inside a path too; a name that fits stays as it is.
    const std::string long_name = std::string(400, 'c') + ".dat";
    EntryPath path = MakeEntryPath("dir/" + long_name, NameEncoding::Guess);
    ASSERT_EQ(path.components.size(), 2u);
    EXPECT_EQ(path.components[1], std::string(242, 'c') + NameMark(long_name) + ".dat");
    EXPECT_EQ(ShortenComponent(std::string(255, 'd')), std::string(255, 'd'));
}

TEST(ReportText, ControlCharactersAndBrokenUtf8Become_) {
    const std::pair<std::string, std::string> cases[] = {
        {"part2.cab", "part2.cab"},
        {"a\r\nError: b\x1b]2;t\x07", "a__Error: b_]2;t_"},
        {"\x7f\xc2\x80\xc2\x9f\xc2\xa9", "___\xc2\xa9"}, // DEL, C1 controls; © stays
        {"\xff\xe3\x81", "___"},                         // not UTF-8, cut sequence
        {"日本\t語", "日本_語"},
    };
    for (const auto& [raw, clean] : cases) {
        EXPECT_EQ(WithoutControlCharacters(raw), clean) << raw;
    }
}

} // namespace
