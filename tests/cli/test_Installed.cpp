// What `cmake --install` lays down, in the standard layout: the programs in
// bin/, the helper and the modules in libexec/autounpack/ where the programs find
// them, the menu entry, its icon, the software-centre data, the man pages, the
// user unit and the documentation; and the installed programs at work.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// `command -v` succeeds only when the shell can find the command, so checks that need an optional
// tool can be left out where it is not installed. The name goes into the shell line unquoted and
// must therefore be a plain word.
bool Available(const std::string& command) {
    return Shell("command -v " + command + " >/dev/null") == 0;
}

// Returns a sorted set, so a comparison does not depend on the order the file system lists in, and
// a stray file fails it just as a missing one does. A subfolder counts as one name. The iterator
// throws when the folder does not exist, which fails the test.
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// gtest builds a new fixture object for each test, so each one installs afresh into its own
// temporary home. The prefix is that home's .local folder, as in an install for a single user.
class Installed : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test looks at a
    // half-installed tree. Only standard output is dropped; error messages from cmake still show.
    void SetUp() override {
        ASSERT_EQ(Shell("cmake --install " + ShellQuote(AUTOUNPACK_BUILD_DIR) + " --prefix " +
                        ShellQuote(prefix) + " >/dev/null"),
                  0);
    }

    // Members are initialised in the order they are declared, and each of these uses the one
    // before it: home must stay ahead of prefix, and prefix ahead of doc.
    TempDir home{"installed-home"};
    const std::string prefix = home / ".local";
    const std::string doc = prefix + "/share/doc/autounpack";
};

TEST_F(Installed, EachFileLiesInItsStandardFolder) {
    EXPECT_EQ(Names(prefix + "/bin"), (std::set<std::string>{"autounpack", "autounpack-cli"}));
    EXPECT_EQ(
        Names(prefix + "/libexec/autounpack"),
        (std::set<std::string>{"autounpack-unpack", "7-zip32.dll", "UNLHA32.DLL", "cab32.dll"}));
    struct stat status {};
    // Asserted rather than expected, since the mode below means nothing when stat failed. The mask
    // 0777 takes off the file type: 0100644 becomes 0644.
    ASSERT_EQ(::stat((prefix + "/libexec/autounpack/cab32.dll").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u) << "a module is loaded, never run";
    for (const char* file :
         {"share/applications/autounpack.desktop",
          "share/icons/hicolor/scalable/apps/autounpack.svg",
          "share/metainfo/io.github.autounpack.metainfo.xml", "share/man/man1/autounpack.1.gz",
          "share/man/man1/autounpack-cli.1.gz", "lib/systemd/user/autounpack-cli.service",
          "share/doc/autounpack/LICENSE", "share/doc/autounpack/copyright",
          "share/doc/autounpack/changelog.gz"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
    }
}

TEST_F(Installed, TheMenuEntryAndTheSoftwareCentreDataPassTheirCheckers) {
    const std::string entry = prefix + "/share/applications/autounpack.desktop";
    // The newlines at both ends make this match a whole line. The icon is given by bare name,
    // without folder or ending, so it is looked up in the icon theme, where the file under
    // hicolor/scalable/apps answers to it.
    EXPECT_NE(ReadTextFile(entry).find("\nIcon=autounpack\n"), std::string::npos);
    if (Available("desktop-file-validate")) {
        // With both streams captured and the status echoed last, "0\n" demands silence as well as
        // success: a mere warning would stand before the 0.
        EXPECT_EQ(ShellOutput("desktop-file-validate " + ShellQuote(entry) + " 2>&1; echo $?"),
                  "0\n");
    }
    if (Available("appstreamcli")) {
        // Here the output is thrown away, so the exit status alone decides.
        EXPECT_EQ(
            ShellOutput("appstreamcli validate --no-net --pedantic " +
                        ShellQuote(prefix + "/share/metainfo/io.github.autounpack.metainfo.xml") +
                        " >/dev/null 2>&1; echo $?"),
            "0\n");
    }
}

TEST_F(Installed, TheManPagesAreTheProgramsOwnHelp) {
    if (!Available("man")) {
        GTEST_SKIP() << "man is not installed here";
    }
    for (const std::string program : {"autounpack", "autounpack-cli"}) {
        SCOPED_TRACE(program);
        // The -l option reads the given file instead of searching for a page of that name. The
        // width of 200 keeps the phrases looked for below from being broken across lines, and col
        // -b removes the backspaces that may stand for bold or underlined letters.
        const std::string page = ShellOutput(
            "MANWIDTH=200 man -l " + ShellQuote(prefix + "/share/man/man1/" + program + ".1.gz") +
            " 2>&1 | col -b");
        EXPECT_NE(page.find(program + " - unpack"), std::string::npos) << page;
        EXPECT_NE(page.find("--version"), std::string::npos) << page;
        EXPECT_NE(page.find("~/.config/autounpack/autounpack.ini"), std::string::npos) << page;
        EXPECT_NE(page.find(AUTOUNPACK_VERSION), std::string::npos) << page;
    }
}

TEST_F(Installed, HelpAndVersionNeedNoDisplay) {
    for (const std::string program : {"autounpack", "autounpack-cli"}) {
        SCOPED_TRACE(program);
        // QT_QPA_PLATFORM is removed as well, because a value such as offscreen, set for the test
        // run, would let a window program start without any display and hide the failure this test
        // looks for.
        const std::string run = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                ShellQuote(prefix + "/bin/" + program);
        EXPECT_EQ(ShellOutput(run + " --version 2>&1; echo $?"),
                  program + " " + AUTOUNPACK_VERSION + "\n0\n");
        const std::string help = ShellOutput(run + " --help 2>&1; echo $?");
        // rfind with position 0 can match only at the very start, so it serves as a "starts with"
        // check.
        EXPECT_EQ(help.rfind("Usage: " + program + " ", 0), 0u) << help;
        // The last three characters are the end of the help's final line and the echoed status, so
        // the help must end in a newline and the program must exit with 0.
        EXPECT_EQ(help.substr(help.size() - 3), "\n0\n") << help;
    }
}

TEST_F(Installed, TheReadmeTheAboutWindowLinksLiesWithTheDocumentation) {
    const std::string readme = ReadTextFile(AUTOUNPACK_SOURCE_DIR "/README.md");
    // Two empty texts would be equal, and the comparison below would then prove nothing.
    ASSERT_FALSE(readme.empty());
    EXPECT_EQ(ReadTextFile(doc + "/README.md"), readme);
    // The about window takes only a README that opens with the program's title.
    EXPECT_EQ(readme.rfind("# autounpack\n", 0), 0u);
    // Its pictures come along.
    const std::regex picture(R"(\]\((docs/[^)]+\.png)\))");
    int pictures = 0;
    // Group 1 is the path between the parentheses: a link ending in "](docs/a.png)" gives
    // docs/a.png, which must then exist as docs/a.png inside the documentation folder.
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), picture);
         it != std::sregex_iterator(); ++it, ++pictures) {
        EXPECT_TRUE(fs::exists(doc + "/" + (*it)[1].str())) << (*it)[1].str();
    }
    // If the pattern matched nothing, the loop would pass without having checked a single file.
    EXPECT_GT(pictures, 0);
}

TEST_F(Installed, TheUserUnitPassesSystemdsOwnCheckAndRunsTheInstalledWatcher) {
    const std::string unit = prefix + "/lib/systemd/user/autounpack-cli.service";
    const std::string text = ReadTextFile(unit);
    // The prefix is a temporary folder made for this test, so finding it here shows that the unit
    // names the place it was installed to.
    EXPECT_NE(text.find("\nExecStart=" + prefix + "/bin/autounpack-cli watch\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nDocumentation=man:autounpack-cli(1) file://" + doc + "/README.md\n"),
              std::string::npos)
        << text;
    // The checks of the text above need no systemd and have already run when the test is skipped
    // here.
    if (!Available("systemd-analyze")) {
        GTEST_SKIP() << "systemd-analyze is not installed here";
    }
    const TempDir runtime("installed-runtime");
    // HOME and XDG_RUNTIME_DIR lead to temporary folders instead of those of the account running
    // the tests, and MANPATH leads to the pages under this prefix. Errors are captured too, so the
    // one line expected means the check printed nothing itself.
    const std::string output =
        ShellOutput("cd " + ShellQuote(home.path()) + " && HOME=" + ShellQuote(home.path()) +
                    " XDG_RUNTIME_DIR=" + ShellQuote(runtime.path()) + " MANPATH=" +
                    ShellQuote(prefix + "/share/man") + " systemd-analyze --user verify " +
                    ShellQuote(unit) + " 2>&1; echo \"status $?\"");
    // Any complaint, even one it only warns about, is a fault of the unit; it
    // also looks up the man page it names.
    EXPECT_EQ(output, "status 0\n");
}

TEST_F(Installed, UnpacksUnderTheUnitsMemoryRulesAndLogsInTheUsersStateFolder) {
    // MemoryDenyWriteExecute= as the kernel enforces it on the process and
    // what it starts: no memory made executable at run time.
    const TempDir work("installed-work");
    const TempDir in("installed-in");
    // Each file is filled with its own letter, from 'a' for f0 to 'l' for f11, so the content
    // shows which file was unpacked.
    for (int i = 0; i < 12; ++i) {
        WriteTextFile(work / ("doc/f" + std::to_string(i)), std::string(100000, 'a' + i));
    }
    MakeArchive(work.path(), "zip -qr", "doc", in / "z.zip");
    MakeArchive(work.path(), "jlha aq", "doc/f1", in / "l.lzh");
    MakeArchive(work.path(), "gcab -c", "doc/f2", in / "c.cab");
    // Python puts the rule on itself and then replaces itself with the program by execv, so the
    // status waited for below is the program's own. After -c, sys.argv[1] is the home, and
    // sys.argv[2:] is the program with its arguments. Without XDG_STATE_HOME the log's place
    // follows from HOME.
    const std::string strict =
        "import ctypes, os, sys\n"
        "libc = ctypes.CDLL(None, use_errno=True)\n"
        "if libc.prctl(65, 1, 0, 0, 0) != 0: sys.exit(77)\n" // PR_SET_MDWE, refuse exec gain
        "os.environ['HOME'] = sys.argv[1]\n"
        "os.environ.pop('XDG_STATE_HOME', None)\n"
        "os.execv(sys.argv[2], sys.argv[2:])\n";
    CliProcess cli("/usr/bin/python3", {"-c", strict, home.path(), prefix + "/bin/autounpack-cli",
                                        "unpack", in / "z.zip", in / "l.lzh", in / "c.cab"});
    const int status = cli.Wait(std::chrono::seconds(120));
    // The script exits with 77 when prctl refuses the rule, before the program has been started.
    if (status == 77) {
        GTEST_SKIP() << "this kernel cannot deny writable executable memory";
    }
    EXPECT_EQ(status, 0) << cli.Errors();
    EXPECT_EQ(cli.Lines(), (std::vector<std::string>{"done " + in / "z.zip", "done " + in / "l.lzh",
                                                     "done " + in / "c.cab"}));
    // The unpacked name joins the archive's name and the path inside it with underscores: doc/f11
    // from z.zip becomes z_doc_f11, next to the archive.
    EXPECT_EQ(ReadTextFile(in / "z_doc_f11"), std::string(100000, 'a' + 11));
    // Installed, even root's run writes nothing beside the program.
    EXPECT_EQ(Names(prefix + "/bin"), (std::set<std::string>{"autounpack", "autounpack-cli"}));
    EXPECT_FALSE(ReadTextFile(home / ".local/state/autounpack/autounpack-cli.log").empty());
}

} // namespace
