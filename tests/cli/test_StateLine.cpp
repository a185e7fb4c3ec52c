// How text from outside (names, archiver reports) is written into a line.
#include "cli/StateLine.h"

#include <gtest/gtest.h>

namespace {

TEST(StateLine, EveryLineIsValidUtf8AndOneLine) {
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {"/in/\xe6\x97\xa5\xe6\x9c\xac.zip", "/in/\xe6\x97\xa5\xe6\x9c\xac.zip"}, // UTF-8 stays
        {"/in/\x93\xfa\x96\x7b.zip", "/in/\\x93\\xFA\\x96{.zip"},                 // CP932
        {"a\nb\tc\\d\x7f\x01", "a\\nb\\tc\\\\d\\177\\001"},
        {"\xc0\xaf", "\\xC0\\xAF"},                   // overlong '/'
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},          // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // past U+10FFFF
        {"\xe6\x97", "\\xE6\\x97"},                   // cut short at the end
        {"\xe6\x97/", "\\xE6\\x97/"},                 // cut short before ASCII
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},     // four bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapedText(c.text), c.written) << c.written;
    }
}

TEST(StateLine, AFailureReasonIsTheLineThatSpeaksOfTheError) {
    const struct {
        std::string report;
        std::string reason;
    } cases[] = {
        {"Error: the archive cannot be read as a zip archive: Unrecognized archive format.",
         "the archive cannot be read as a zip archive: Unrecognized archive format."},
        // Placement adds its error after the archiver's own report of success.
        {"Extracting a.txt\r\nExtracting b.txt\r\nError: could not place b.txt: No space left",
         "could not place b.txt: No space left"},
        {"\r\n  cannot open the archive  \r\nmore", "cannot open the archive"},
        {"ERROR in entry \x1b[31mred\x93", "ERROR in entry \\033[31mred\\x93"},
        {"", ""},
        {std::string(500, 'x'), std::string(400, 'x') + "..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FailureReason(c.report), c.reason) << c.report;
    }
}

} // namespace
