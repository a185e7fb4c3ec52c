/*
 * Reads settings from small INI files and compares the strings and integers that come back with
 * tables of expected values. The fixture writes one deliberately untidy file that several tests
 * share, while the tests for length, quotes and the byte order mark write their own. Defaults are
 * chosen to differ from what a wrong parse would give, so a fallback can be told from a value that
 * was found.
 */
#include "platform/ProfileFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

// Written as another program might: CR LF, comments, stray blanks and tabs.
const char* const kSettings = "; written by hand\r\n"
                              "[Other]\r\n"
                              "LblTargetDirPath=/elsewhere\r\n"
                              "\r\n"
                              "  [ MainForm ]  \r\n"
                              "  LblTargetDirPath =  /home/user/in box  \r\n"
                              "; MenuZip=5\r\n"
                              "MenuZip=1\r\n"
                              "MenuLzh=0x1F\r\n"
                              "MenuCab=0X1f\r\n"
                              "Negative=-3\r\n"
                              "Plus=+12\r\n"
                              "Word=yes\r\n"
                              "Mixed=12abc\r\n"
                              "BareHex=0x\r\n"
                              "Huge=99999999999999999999\r\n"
                              "Empty=\r\n"
                              "Tabbed=\t7\t\r\n"
                              "Twice=first\r\n"
                              "Twice=second\r\n"
                              "stray text\r\n";

// The members are built before SetUp writes the file, so these tests rely on ProfileFile not
// reading it in its constructor.
class ProfileFileReadTest : public ::testing::Test {
protected:
    void SetUp() override { WriteTextFile(dir / "autounpack.ini", kSettings); }

    TempDir dir{"profile-read"};
    platform::ProfileFile file{dir / "autounpack.ini"};
};

TEST_F(ProfileFileReadTest, ReadsTrimmedStringsWithoutRegardToCase) {
    // Blanks are dropped around the section name, the key and the value, but the one inside "in
    // box" stays. Of two lines with the same key the first wins. A line without an equals sign is
    // no key, and a line behind a semicolon cannot be reached even by asking for it with the
    // semicolon.
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"MainForm", "LblTargetDirPath", "/home/user/in box"},
        {"MAINFORM", "lbltargetdirpath", "/home/user/in box"},
        {"Other", "LblTargetDirPath", "/elsewhere"},
        {"MainForm", "Tabbed", "7"},
        {"MainForm", "Empty", ""},
        {"MainForm", "Twice", "first"},
        {"MainForm", "Missing", "default"},
        {"Missing", "MenuZip", "default"},
        {"MainForm", "stray text", "default"},
        {"MainForm", "; MenuZip", "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(file.ReadString(c.section, c.key, "default"), c.expected);
    }
}

TEST_F(ProfileFileReadTest, ReadsDecimalAndHexIntegersOnly) {
    // A value counts only if the whole of it is a number: 0x1F and 0X1f both give 31, while 12abc
    // gives the default 99 and not 12. A bare 0x, an empty value and a number too large for a long
    // fall back to the default as well.
    const struct {
        const char* key;
        long expected;
    } cases[] = {
        {"MenuZip", 1},
        {"MenuLzh", 31},
        {"MenuCab", 31},
        {"Negative", -3},
        {"Plus", 12},
        {"Tabbed", 7},
        {"Word", 99},
        {"Mixed", 99},
        {"BareHex", 99},
        {"Huge", 99},
        {"Empty", 99},
        {"Missing", 99},
        {"LblTargetDirPath", 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(file.ReadInteger("MainForm", c.key, 99), c.expected);
    }
}

TEST_F(ProfileFileReadTest, MissingFileGivesDefaults) {
    platform::ProfileFile missing(dir / "missing.ini");
    EXPECT_EQ(missing.ReadString("MainForm", "LblTargetDirPath", "/"), "/");
    EXPECT_EQ(missing.ReadInteger("MainForm", "MenuZip", 1), 1);
}

TEST_F(ProfileFileReadTest, ReturnsAtMost2047Characters) {
    // The first value has 3001 characters and is cut to 2047, the slash and 2046 letters. The
    // second has exactly 2047 and must come back whole, which pins the limit from both sides.
    WriteTextFile(dir / "long.ini", "[MainForm]\nLblTargetDirPath=/" + std::string(3000, 'a') +
                                        "\nShort=/" + std::string(2046, 'b') + "\n");
    platform::ProfileFile longValues(dir / "long.ini");
    EXPECT_EQ(longValues.ReadString("MainForm", "LblTargetDirPath", ""),
              "/" + std::string(2046, 'a'));
    EXPECT_EQ(longValues.ReadString("MainForm", "Short", ""), "/" + std::string(2046, 'b'));
}

TEST_F(ProfileFileReadTest, OnePairOfEnclosingQuotesIsNoPartOfTheValue) {
    WriteTextFile(dir / "quoted.ini", "[MainForm]\n"
                                      "Blanks=\"  /srv/in  \"\n"
                                      "Spaced =  \" /srv/in\"  \n"
                                      "Twice=\"\"/srv/in\"\"\n"
                                      "Inner=/srv/\"in\"\n"
                                      "Open=\"/srv/in\n"
                                      "Lone=\"\n"
                                      "Pair=\"\"\n"
                                      "Number=\"0x10\"\n");
    platform::ProfileFile quoted(dir / "quoted.ini");
    // Outer blanks go first, then one pair of quotes, and blanks inside that pair stay. Doubled
    // quotes therefore lose only the outer pair. A quote without a partner is kept, and a value
    // that is a single quote does not count as its own pair.
    const struct {
        const char* key;
        const char* expected;
    } cases[] = {
        {"Blanks", "  /srv/in  "},
        {"Spaced", " /srv/in"},
        {"Twice", "\"/srv/in\""},
        {"Inner", "/srv/\"in\""},
        {"Open", "\"/srv/in"},
        {"Lone", "\""},
        {"Pair", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(quoted.ReadString("MainForm", c.key, "default"), c.expected);
    }
    // The quotes come off before the number is parsed, so 0x10 in quotes still reads as 16.
    EXPECT_EQ(quoted.ReadInteger("MainForm", "Number", 0), 16);
}

TEST_F(ProfileFileReadTest, AByteOrderMarkAtTheStartIsNoPartOfTheFirstLine) {
    // If the mark stayed in the first line, that line would not be recognised as the section, and
    // both reads below would give their defaults.
    for (const char* lineEnd : {"\n", "\r\n"}) {
        SCOPED_TRACE(lineEnd == std::string("\n") ? "LF" : "CR LF");
        WriteTextFile(dir / "marked.ini", std::string("\xEF\xBB\xBF[MainForm]") + lineEnd +
                                              "LblTargetDirPath=/srv/in" + lineEnd + "MenuLzh=1" +
                                              lineEnd);
        platform::ProfileFile marked(dir / "marked.ini");
        EXPECT_EQ(marked.ReadString("MainForm", "LblTargetDirPath", "default"), "/srv/in");
        EXPECT_EQ(marked.ReadInteger("MainForm", "MenuLzh", 0), 1);
    }
}

} // namespace
