/*
 * Pins down, through tables of cases, how paths become command arguments: quoting one argument,
 * finding the folder a list of paths shares, and cutting that folder off the paths.
 */
#include "unit_archive/CommandArguments.h"

#include <gtest/gtest.h>

namespace {

// An empty text still yields a pair of quotes, so the argument keeps its place. A lone quote
// becomes four: itself doubled, within the outer pair.
TEST(QuoteArg, QuotesAndDoublesInnerQuotes) {
    const struct {
        std::string text, quoted;
    } cases[] = {
        {"", "\"\""},
        {"/in/a b.zip", "\"/in/a b.zip\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"100%s", "\"100%s\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteArg(c.text), c.quoted) << c.text;
    }
}

// Whole folder names are compared, case included, so /work/x and /work/xy share only /work/. The
// first path sets the start: an absolute one followed by a relative one ends at "/", the reverse
// at an empty folder.
TEST(CommonDir, WalksUpUntilTheFolderHoldsEveryEntry) {
    const struct {
        std::vector<std::string> files;
        std::string folder;
    } cases[] = {
        {{}, ""},
        {{"/work/a.txt"}, "/work/"},
        {{"/work/a.txt", "/work/docs"}, "/work/"},
        {{"/work/docs/", "/work/docs/b.txt"}, "/work/docs/"},
        {{"/work/x/a.txt", "/work/y/b.txt"}, "/work/"},
        {{"/work/x/a.txt", "/work/xy/b.txt"}, "/work/"},
        {{"/work/a.txt", "/other/b.txt"}, "/"},
        {{"/work/a.txt", "/Work/b.txt"}, "/"},
        {{"/work/a.txt", "rel/b.txt"}, "/"},
        {{"a.txt", "/work/b.txt"}, ""},
        {{"rel/x/a.txt", "rel/y/b.txt"}, "rel/"},
        {{"rel/a.txt", "other/b.txt"}, ""},
        {{"/work//a.txt", "/work/b.txt"}, "/work/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommonDir(c.files), c.folder) << testing::PrintToString(c.files);
    }
}

TEST(StripPrefix, CutsThePrefixOnlyWhereItMatchesExactly) {
    const struct {
        std::vector<std::string> files;
        std::string prefix;
        std::vector<std::string> stripped;
    } cases[] = {
        {{"/work/a.txt", "/work/docs/*"}, "/work/", {"a.txt", "docs/*"}},
        {{"/Work/a.txt", "/other/b.txt"}, "/work/", {"/Work/a.txt", "/other/b.txt"}},
        {{"/work/", "/wor"}, "/work/", {"", "/wor"}},
        {{"/work/a.txt"}, "", {"/work/a.txt"}},
        {{}, "/work/", {}},
    };
    // Takes a copy of the case, because StripPrefix changes the list it is given.
    for (auto c : cases) {
        StripPrefix(c.files, c.prefix);
        EXPECT_EQ(c.files, c.stripped) << c.prefix;
    }
}

} // namespace
