/*
 * Checks the text steps behind the choice of files, which are taking the extension, changing to
 * upper case and dropping access key markers, and then the filter that decides from a menu caption
 * and a path.
 */
#include "Main/ScanFilter.h"

#include <gtest/gtest.h>

TEST(ScanFilterTest, ExtensionIsFromTheLastDotOfTheFileName) {
    // A dot in a folder's name does not count, so "/in.d/g" has no extension, while a trailing dot
    // is itself one.
    const std::pair<const char*, const char*> cases[] = {
        {"/in/a.zip", ".zip"}, {"/in/a.b.LZH", ".LZH"}, {"/in/.h.zip", ".zip"},     {"/in/g", ""},
        {"/in.d/g", ""},       {"/in/trailing.", "."},  {"/in/name.zip;", ".zip;"},
    };
    for (const auto& [path, extension] : cases) {
        EXPECT_EQ(ExtractFileExt(path), extension) << path;
    }
}

TEST(ScanFilterTest, UpperCaseIsUnicodeAware) {
    EXPECT_EQ(UpperCaseText(".zip;.Lzh"), ".ZIP;.LZH");
    EXPECT_EQ(UpperCaseText(".äöü"), ".ÄÖÜ");
    EXPECT_EQ(UpperCaseText(".ｚｉｐ"), ".ＺＩＰ");
}

TEST(ScanFilterTest, AccessKeyMarkersAreDropped) {
    EXPECT_EQ(WithoutAccessKeys("[.&zip;.l&zh;]"), "[.zip;.lzh;]");
    // A doubled marker stands for one real ampersand, which must stay.
    EXPECT_EQ(WithoutAccessKeys("[a&&b]"), "[a&b]");
}

TEST(ScanFilterTest, AnExtensionMatchesWhenItIsPartOfTheFilter) {
    struct Case {
        const char* caption;
        const char* path;
        bool accepted;
    };
    // The match is for part of the caption, without regard to case: ".z" lies within "[.zip;]" and
    // is accepted, ".zipx" does not and is refused. An empty extension is refused although it
    // would be part of any text.
    const Case cases[] = {
        {"[.zip;]", "/in/a.ZIP", true},   {"[.zip;]", "/in/a.Zip", true},
        {"[.zip;]", "/in/f.zi", true},    {"[.zip;]", "/in/f.z", true},
        {"[.zip;]", "/in/g", false},      {"[.zip;]", "/in/a.lzh", false},
        {"[.zip;]", "/in/a.zipx", false}, {"[.&zip;.&cab;]", "/in/a.CAB", true},
        {"[]", "/in/a.zip", false},       {"[.zip;.lzh;.cab;]", "/in/x.lzh", true},
        {"[.zäp;]", "/in/x.ZÄP", true},
    };
    TKindsFilter filter; // one filter throughout: a changed caption must take effect
    for (const Case& c : cases) {
        EXPECT_EQ(filter.Accepts(c.caption, c.path), c.accepted) << c.caption << " " << c.path;
    }
}
