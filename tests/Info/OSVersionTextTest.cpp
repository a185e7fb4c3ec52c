/*
 * Checks the one-line description of the system, put together from the name in an os-release file
 * and the kernel release. GetLinuxVersionLine takes both the root folder and the kernel as
 * arguments, so the table can run on fixture folders whatever the machine is. The last test feeds
 * it the real values and expects GetOSVersionText to agree.
 */
#include "Info/OSVersionText.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

namespace {

// Ends in a slash because the table's rows append a bare folder name.
const std::string kFixtures = AUTOUNPACK_TEST_DATA "/info/";

} // namespace

TEST(OSVersionTextTest, LineFromOsReleaseAndKernelRelease) {
    const struct {
        const char* root;
        // std::nullopt means that no release is known, and the line then says "Kernel Unknown".
        std::optional<std::string> kernel;
        const char* line;
    } cases[] = {
        {"debian", "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm) (Kernel 6.1.0-18-amd64)"},
        {"vendor-only", "6.5.6-300.fc39.x86_64",
         "Fedora Linux 39 (Workstation Edition) (Kernel 6.5.6-300.fc39.x86_64)"},
        // /etc wins over /usr/lib; single quotes keep $ and " as they are.
        {"both", "6.1.0", "Local $build \"edition\" (Kernel 6.1.0)"},
        {"escaped", "6.1.0", "Quote \" dollar $ backtick ` backslash \\ other \\x (Kernel 6.1.0)"},
        // os-release's own default name.
        {"no-pretty-name", "6.1.0", "Linux (Kernel 6.1.0)"},
        {"missing", "6.1.0", "Unknown (Kernel 6.1.0)"},
        {"debian", std::nullopt, "Debian GNU/Linux 12 (bookworm) (Kernel Unknown)"},
        {"missing", std::nullopt, "Unknown (Kernel Unknown)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetLinuxVersionLine(kFixtures + c.root, c.kernel), c.line) << c.root;
    }
}

TEST(OSVersionTextTest, PrettyNameIsTheLastAssignmentAndEmptyCountsAsMissing) {
    EXPECT_EQ(OsReleasePrettyName("PRETTY_NAME=First\nPRETTY_NAME=\"Second one\"\n"), "Second one");
    EXPECT_EQ(OsReleasePrettyName("NAME=x\n#PRETTY_NAME=commented\n"), std::nullopt);
    EXPECT_EQ(OsReleasePrettyName("PRETTY_NAME=\"\"\n"), std::nullopt);
    // Neither quotes nor a final newline: the backslash keeps the blank in the value, and an
    // unterminated last line still counts.
    EXPECT_EQ(OsReleasePrettyName("PRETTY_NAME=Unquoted\\ blank"), "Unquoted blank");
}

TEST(OSVersionTextTest, RunningSystemIsDescribedFromItsOwnFiles) {
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    // With an empty root the paths begin at /, so the machine's own files are read.
    const std::string expected = GetLinuxVersionLine("", std::string(names.release));
    EXPECT_EQ(GetOSVersionText(), expected);
    EXPECT_NE(expected.find(std::string("(Kernel ") + names.release + ")"), std::string::npos);
    // Needs a machine with an os-release file; without one the name would be "Unknown", as in the
    // "missing" rows.
    EXPECT_EQ(expected.find("Unknown"), std::string::npos) << expected;
}
