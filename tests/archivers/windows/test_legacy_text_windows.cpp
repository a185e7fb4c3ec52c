// CP932 names under Windows's own table give the same UTF-8 as the Linux
// build's iconv: whole characters, and '_' for each byte that starts none.
// Plain checks, no test framework: each failure is printed, and the count
// is the exit status.

#include "../../../archivers/os/LegacyText.h"

#include <cstdio>
#include <string>

int main() {
    struct Case {
        const char* raw;
        const char* utf8;
    };
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"\x95\x5c\x8e\xa6\\\x83\x5c.txt", "表示\\ソ.txt"}, // trail bytes 0x5C
        {"\xb1\xb2", "ｱｲ"},                                 // half-width katakana
        {"\x81\x60", "～"},                                 // CP932's own wave dash
        {"\x87\x40\xfa\x40", "①ⅰ"},                         // NEC and IBM extensions
        {"\x95", "_"},                                      // a lead byte cut off
        {"\x81\x20x", "_ x"},                               // a lead byte without its trail
        {"\x85\x40", "_@"},                                 // an unassigned pair
        {"a\x80"
         "b\xa0\xfd\xfe\xff",
         "a_b____"}, // bytes Windows maps and CP932 does not
        {"\x83\x65\xff\x83\x58", "テ_ス"},
        {"", ""},
    };
    int failures = 0;
    for (const Case& c : cases) {
        std::string text;
        if (!Cp932ToUtf8(c.raw, text) || text != c.utf8) {
            ++failures;
            std::printf("FAILED: %s gave %s\n", c.utf8, text.c_str());
        }
    }
    return failures;
}
