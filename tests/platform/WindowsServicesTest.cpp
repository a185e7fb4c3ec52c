// What the core asks of the system beyond files, on Windows.

#include "platform/CaseMapping.h"
#include "platform/MessageAuthentication.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// RFC 4231's vectors, the long key (hashed first) among them.
TEST(WindowsServices, HmacSha256MatchesTheStandardVectors) {
    struct Case {
        std::string key;
        std::string text;
        const char* mac;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::HmacSha256Hex(c.key, c.text), c.mac) << c.text;
    }
}

// Names that the file system takes for one get one key; others keep theirs.
TEST(WindowsServices, CaseKeysFollowTheFileSystem) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"Readme.txt", "README.TXT", true},
        {"\xc3\xa9t\xc3\xa9.lzh", "\xc3\x89T\xc3\x89.LZH", true},       // été / ÉTÉ
        {"\xd0\xb0\xd1\x80\xd1\x85", "\xd0\x90\xd0\xa0\xd0\xa5", true}, // Cyrillic
        {"\xef\xbd\x81", "\xef\xbc\xa1", true},                         // fullwidth a / A
        {"a.txt", "b.txt", false},
        {"\xe3\x81\x82", "\xe3\x82\xa2", false}, // hiragana and katakana a differ
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::CaseFoldUtf8(c.a) == platform::CaseFoldUtf8(c.b), c.same)
            << c.a << " " << c.b;
    }
    EXPECT_EQ(platform::UpperCaseUtf8("archive.lzh"), "ARCHIVE.LZH");
    EXPECT_EQ(platform::UpperCaseUtf8("\xc3\xa9t\xc3\xa9"), "\xc3\x89T\xc3\x89");
}

} // namespace
