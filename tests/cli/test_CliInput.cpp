// What autounpack-cli says to bad input, to --help and to --version.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct BadInput {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::vector<std::string> arguments; // "@" stands for an existing folder
    // Only a part of the error line; the test looks for it anywhere in the text.
    const char* message;
};

class CliBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(CliBadInput, GetsOneLineOnStandardErrorAndStatusTwo) {
    const CliHome home;
    const TempDir folder("cli-folder");
    // A copy, because the parameter itself cannot be changed and the folder's path is known only
    // now.
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& argument : arguments) {
        if (argument == "@") {
            argument = folder.path();
        }
    }
    const CliRun run = RunCli(home.Program(), arguments);
    EXPECT_EQ(run.status, 2);
    // The message is built only when the check fails, so front() is not reached on an empty list.
    EXPECT_TRUE(run.lines.empty()) << run.lines.front();
    // The first newline must also be the last character, which means exactly one line. Empty text
    // would pass here, as both sides then wrap to the same largest value, but the next check
    // refuses it.
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
    // Searching backwards from position 0 can match only at the very start.
    EXPECT_EQ(run.errors.rfind("autounpack-cli: ", 0), 0u) << run.errors;
    EXPECT_NE(run.errors.find(GetParam().message), std::string::npos) << run.errors;
}

// Some cases guard a detail. The command that is not UTF-8 must be shown escaped, its newline too,
// or the message would break into two lines. "/etc/.." is the root folder under another name, so
// comparing the text with "/" would not be enough. The list ".zip," ends in an empty kind, which
// is refused like an unknown one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliBadInput,
    ::testing::Values(
        BadInput{"NoCommand", {}, "no command given"},
        BadInput{"UnknownCommand", {"extract", "@"}, "unknown command 'extract'"},
        BadInput{"UnknownCommandNotUtf8", {"\x93\xfa\n"}, "unknown command '\\x93\\xFA\\n'"},
        BadInput{"UnknownOption", {"--verbose"}, "unknown option '--verbose'"},
        BadInput{"UnknownWatchOption",
                 {"watch", "@", "--recursive"},
                 "unknown option '--recursive' for watch"},
        BadInput{"UnknownUnpackOption", {"unpack", "-k", "a.zip"}, "unknown option '-k'"},
        BadInput{"MissingFolder",
                 {"watch", "/no/such/folder"},
                 "folder does not exist: /no/such/folder"},
        BadInput{"FileForAFolder", {"watch", "/etc/hostname"}, "/etc/hostname is not a folder"},
        BadInput{"RootFolder", {"watch", "/"}, "will not watch the root folder /"},
        BadInput{"RootFolderByAnotherName", {"watch", "/etc/.."}, "will not watch the root folder"},
        BadInput{"NoFolderAnywhere", {"watch"}, "no folder given"},
        BadInput{"TwoFolders", {"watch", "@", "@"}, "watch takes one folder"},
        BadInput{"UnknownKind", {"watch", "@", "--kinds", ".zip,.rar"}, "unknown kind '.rar'"},
        BadInput{"KindWithoutDot", {"watch", "@", "--kinds=zip"}, "unknown kind 'zip'"},
        BadInput{"EmptyKind", {"watch", "@", "--kinds", ".zip,"}, "unknown kind ''"},
        BadInput{"KindsWithoutList", {"watch", "@", "--kinds"}, "--kinds needs a list"},
        BadInput{"UnpackWithoutArchive", {"unpack"}, "unpack needs at least one archive"},
        BadInput{"KeepWithoutArchive", {"unpack", "--keep"}, "unpack needs at least one archive"}),
    [](const auto& info) { return info.param.name; });

// Without a folder on the command line the one in the settings is used, and it has to meet the
// same refusals.
TEST(CliInput, TheFolderFromTheSettingsIsCheckedAsIfGiven) {
    // The window saves the root folder on its first run; a service must not watch it.
    const struct {
        const char* folder;
        const char* message;
    } cases[] = {
        {"/no/such/folder", "folder does not exist: /no/such/folder"},
        {"/", "will not watch the root folder /"},
        {"/etc/hostname", "/etc/hostname is not a folder"},
        {"", "no folder given"},
    };
    for (const auto& c : cases) {
        // A fresh home for each case, so no settings are carried over from the one before.
        const CliHome home;
        // The settings lie beside the copied program. An empty value has to count as no folder at
        // all, with the same message as when there are no settings.
        WriteTextFile(home / "autounpack.ini",
                      std::string("[MainForm]\nLblTargetDirPath=") + c.folder + "\n");
        const CliRun run = RunCli(home.Program(), {"watch"});
        EXPECT_EQ(run.status, 2) << c.folder;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
    }
}

TEST(CliInput, AFolderItCannotReadIsRefused) {
    CliHome home;
    const TempDir folder("cli-locked");
    // Mode 0 shuts out the owner as well, so the test also works when it does not run as root.
    // Root would read the folder all the same, hence the change of user below.
    ASSERT_EQ(chmod(folder.path().c_str(), 0), 0);
    home.OpenToEveryone();
    const CliCommand watch = AsUnprivileged(home.Program(), {"watch", folder.path()});
    const CliRun run = RunCli(watch.program, watch.arguments);
    EXPECT_EQ(run.status, 2) << run.errors;
    // The whole text is compared, so the system's own reason has to be in it and nothing else may
    // follow.
    EXPECT_EQ(run.errors,
              "autounpack-cli: cannot read the folder " + folder.path() + ": Permission denied\n");
    EXPECT_TRUE(run.lines.empty());
}

TEST(CliInput, HelpAndVersionAnswerOnStandardOutput) {
    const CliHome home;
    // --help after a command answers for that command, with status 0 and without needing a folder.
    const CliRun help = RunCli(home.Program(), {"watch", "--help"});
    EXPECT_EQ(help.status, 0);
    // An assertion that ends the test, since front() on the next line needs a line to be there.
    ASSERT_FALSE(help.lines.empty());
    EXPECT_EQ(help.lines.front().rfind("Usage: autounpack-cli watch", 0), 0u);
    EXPECT_TRUE(help.errors.empty());
    // What unpacking does to the archive, and how to keep it, is said before anything is lost.
    std::string text;
    // The lines are joined again with their newlines, so a phrase may run over a line end. "unless
    // it is\nread-only" does so, and it will fail if the help text is wrapped differently.
    for (const std::string& line : help.lines) {
        text += line + "\n";
    }
    for (const char* said : {"unpacked beside itself", "flattened name", "the archive is deleted",
                             "unless it is\nread-only", "--keep", "chmod a-w"}) {
        EXPECT_NE(text.find(said), std::string::npos) << said << " in\n" << text;
    }

    // The version the window's caption shows, from the executable's own version information.
    const CliRun version = RunCli(home.Program(), {"--version"});
    EXPECT_EQ(version.status, 0);
    ASSERT_EQ(version.lines.size(), 1u);
    // The version macro is a string literal that the compiler joins to the text before it, so the
    // test has to be built with the same version as the program.
    EXPECT_EQ(version.lines.front(), "autounpack-cli " AUTOUNPACK_VERSION);
}

// readelf lists the libraries the program itself asks for, not those that its libraries bring in.
TEST(CliInput, NeedsNoWidgetsLibrary) {
    // Servers without a desktop have no widget or GUI libraries to load.
    const std::string needed =
        ShellOutput("readelf -d " + ShellQuote(BinFolder() + "/autounpack-cli"));
    // Checked first because it shows that readelf gave a real answer: on empty output the two
    // checks for absent names would pass without proving anything.
    EXPECT_NE(needed.find("libQt6Core"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libQt6Widgets"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libQt6Gui"), std::string::npos) << needed;
}

} // namespace
