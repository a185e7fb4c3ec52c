// What `cmake --install` lays down, installed as the README tells a user of
// the systemd unit to: the programs, their README, and the unit run over them.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Shell("cmake --install " + ShellQuote(AUTOUNPACK_BUILD_DIR) + " --prefix " +
                        ShellQuote(prefix) + " >/dev/null"),
                  0);
    }

    TempDir home{"installed-home"};
    const std::string prefix = home / ".local/lib/autounpack";
};

TEST_F(Installed, TheReadmeTheAboutWindowLinksLiesBesideThePrograms) {
    const std::string readme = ReadTextFile(AUTOUNPACK_SOURCE_DIR "/README.md");
    ASSERT_FALSE(readme.empty());
    EXPECT_EQ(ReadTextFile(prefix + "/README.md"), readme);
    // The about window takes only a README that opens with the program's title.
    EXPECT_EQ(readme.rfind("# autounpack\n", 0), 0u);
    EXPECT_TRUE(fs::exists(prefix + "/autounpack"));
    EXPECT_TRUE(fs::exists(prefix + "/autounpack-cli"));
    // Its pictures come along.
    const std::regex picture(R"(\]\((docs/[^)]+\.png)\))");
    int pictures = 0;
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), picture);
         it != std::sregex_iterator(); ++it, ++pictures) {
        EXPECT_TRUE(fs::exists(prefix + "/" + (*it)[1].str())) << (*it)[1].str();
    }
    EXPECT_GT(pictures, 0);
}

TEST_F(Installed, TheUserUnitPassesSystemdsOwnCheck) {
    if (Shell("command -v systemd-analyze >/dev/null") != 0) {
        GTEST_SKIP() << "systemd-analyze is not installed here";
    }
    const TempDir runtime("installed-runtime");
    const std::string unit = AUTOUNPACK_SOURCE_DIR "/packaging/autounpack-cli.service";
    const std::string output = ShellOutput(
        "cd " + ShellQuote(home.path()) + " && HOME=" + ShellQuote(home.path()) +
        " XDG_RUNTIME_DIR=" + ShellQuote(runtime.path()) + " systemd-analyze --user verify " +
        ShellQuote(unit) + " 2>&1; echo \"status $?\"");
    // Any complaint, even one it only warns about, is a fault of the unit.
    EXPECT_EQ(output, "status 0\n");
    // The documentation it names is the README installed with the program.
    const std::string text = ReadTextFile(unit);
    const auto at = text.find("\nDocumentation=file:%h/");
    ASSERT_NE(at, std::string::npos) << text;
    const auto start = at + std::string("\nDocumentation=file:%h/").size();
    EXPECT_TRUE(fs::exists(home / text.substr(start, text.find('\n', start) - start)));
}

TEST_F(Installed, UnpacksUnderTheUnitsMemoryRules) {
    // MemoryDenyWriteExecute= as the kernel enforces it on the process and
    // what it starts: no memory made executable at run time.
    const TempDir work("installed-work");
    const TempDir in("installed-in");
    for (int i = 0; i < 12; ++i) {
        WriteTextFile(work / ("doc/f" + std::to_string(i)), std::string(100000, 'a' + i));
    }
    MakeArchive(work.path(), "zip -qr", "doc", in / "z.zip");
    MakeArchive(work.path(), "jlha aq", "doc/f1", in / "l.lzh");
    MakeArchive(work.path(), "gcab -c", "doc/f2", in / "c.cab");
    const std::string strict =
        "import ctypes, os, sys\n"
        "libc = ctypes.CDLL(None, use_errno=True)\n"
        "if libc.prctl(65, 1, 0, 0, 0) != 0: sys.exit(77)\n" // PR_SET_MDWE, refuse exec gain
        "os.execv(sys.argv[1], sys.argv[1:])\n";
    CliProcess cli("/usr/bin/python3", {"-c", strict, prefix + "/autounpack-cli", "unpack",
                                        in / "z.zip", in / "l.lzh", in / "c.cab"});
    const int status = cli.Wait(std::chrono::seconds(120));
    if (status == 77) {
        GTEST_SKIP() << "this kernel cannot deny writable executable memory";
    }
    EXPECT_EQ(status, 0) << cli.Errors();
    EXPECT_EQ(cli.Lines(), (std::vector<std::string>{"done " + in / "z.zip", "done " + in / "l.lzh",
                                                     "done " + in / "c.cab"}));
    EXPECT_EQ(ReadTextFile(in / "z_doc_f11"), std::string(100000, 'a' + 11));
}

} // namespace
