/*
 * Checks the desktop launcher that CreateShortcut writes: its text, its mode bits, the quoting of
 * its Exec line and the error raised when it cannot be written. Tests that create a launcher first
 * set the program's path through RunFrom, and TearDown takes the override back so that it does not
 * reach the next test. One test goes all the way and lets gio start a script from the launcher.
 */
#include "Info/Shortcut.h"
#include "TempDir.h"
#include "platform/SystemPaths.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ShortcutTest : public ::testing::Test {
protected:
    void TearDown() override { platform::OverrideExecutablePathForTesting(""); }
    void RunFrom(const std::string& executable) {
        platform::OverrideExecutablePathForTesting(executable);
    }
    // Returns the names in directory order, which is unspecified. The callers expect one name or
    // none, so no sort is needed.
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename());
        }
        return names;
    }

    TempDir dir{"shortcut"};
};

// Looks every 20 ms for up to 60 seconds. It sees only that the path exists, so the file has to
// appear with its content complete.
bool WaitForFile(const std::string& path) {
    QDeadlineTimer deadline(60000);
    while (!fs::exists(path)) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

} // namespace

TEST_F(ShortcutTest, WritesAnExecutableLauncherOfTheProgram) {
    RunFrom("/opt/auto unpack/autounpack");
    CreateShortcut(dir.path(), "autounpack");
    const std::string path = dir / "autounpack.desktop";
    EXPECT_EQ(ReadTextFile(path), "[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=autounpack\n"
                                  "Exec=\"/opt/auto unpack/autounpack\" /starup\n"
                                  "Path=/opt/auto unpack\n"
                                  "Icon=autounpack\n");
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // Whoever may read may also execute. Shifting the read bits right by two gives the execute
    // bits, so 0644 calls for 0111 and 0640 for 0110; a fixed mode would depend on the umask.
    EXPECT_EQ(status.st_mode & 0111, (status.st_mode & 0444) >> 2);
    EXPECT_NE(status.st_mode & S_IXUSR, 0u);
}

TEST_F(ShortcutTest, OneTrailingSlashIsDroppedAndASecondWriteReplacesTheFirst) {
    RunFrom("/opt/first/autounpack");
    CreateShortcut(dir.path() + "/", "Abc");
    RunFrom("/opt/second/autounpack");
    CreateShortcut(dir.path(), "Abc");
    // A single entry shows that the second write replaced the file and left no temporary file
    // beside it.
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Abc.desktop"});
    EXPECT_NE(ReadTextFile(dir / "Abc.desktop").find("Exec=\"/opt/second/autounpack\" /starup\n"),
              std::string::npos);
    // No folder at all is an error, not a file in the root folder.
    EXPECT_THROW(CreateShortcut("", "Abc"), EShortcutError);
}

TEST_F(ShortcutTest, ExecArgumentsAreQuotedAsTheDesktopEntryRulesSay) {
    // Within the double quotes, a double quote, backtick, dollar sign or backslash gets a
    // backslash before it. A percent sign is doubled, since a single one starts a field code, and
    // the other shell characters stay as they are.
    const struct {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"/usr/bin/autounpack", "\"/usr/bin/autounpack\""},
        {"/a b/c", "\"/a b/c\""},
        {"/q\"uote/`tick`/$HOME/back\\slash", "\"/q\\\"uote/\\`tick\\`/\\$HOME/back\\\\slash\""},
        {"/100%/%f", "\"/100%%/%%f\""},
        {"/'single'/;&|<>*?#()~", "\"/'single'/;&|<>*?#()~\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteExecArgument(c.argument), c.quoted);
    }
    // The value escapes apply on top: a backslash is written four times.
    const std::string text = DesktopEntryText("x", "/a\\b/x\ny");
    EXPECT_NE(text.find("Exec=\"/a\\\\\\\\b/x\\ny\" /starup\n"), std::string::npos) << text;
    // Path gets the value escapes but no quoting, so the same backslash appears twice here instead
    // of four times. The line break belongs to the file name and goes with it.
    EXPECT_NE(text.find("Path=/a\\\\b\n"), std::string::npos) << text;
}

TEST_F(ShortcutTest, ALauncherStartsTheProgramFromAFolderWithAwkwardCharacters) {
    const QString gio = QStandardPaths::findExecutable("gio");
    if (gio.isEmpty()) {
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed to launch the shortcut";
    }
    // No '%': GLib looks for the program before it undoes "%%", so it cannot
    // start one whose path holds it, however it is written.
    const std::string folder = dir / "it's a \"dir\" with $HOME `x` \\ & (more)";
    const std::string program = folder + "/run me";
    // The script writes its own path, its arguments and its working folder here, one to a line,
    // which shows whether Exec and Path came through unchanged.
    const std::string report = dir / "report";
    fs::create_directories(folder);
    // The report appears whole, by renaming, so that waiting for it is enough.
    WriteTextFile(program, "#!/bin/sh\n{ printf '%s\\n' \"$0\" \"$@\"; pwd; } > " +
                               ShellQuote(report + ".part") + " && mv " +
                               ShellQuote(report + ".part") + " " + ShellQuote(report) + "\n");
    fs::permissions(program, fs::perms::owner_all);
    RunFrom(program);
    CreateShortcut(dir.path(), "run me");

    // Starting from / proves that the working folder comes from the launcher's Path and not from
    // the caller.
    ASSERT_EQ(Shell("cd / && env -u DISPLAY -u WAYLAND_DISPLAY " + gio.toStdString() + " launch " +
                    ShellQuote(dir / "run me.desktop") + " >/dev/null 2>&1"),
              0);
    ASSERT_TRUE(WaitForFile(report));
    EXPECT_EQ(ReadTextFile(report), program + "\n/starup\n" + folder + "\n");
}

TEST_F(ShortcutTest, AFolderThatCannotBeWrittenRaisesWithTheReason) {
    RunFrom("/opt/autounpack/autounpack");
    try {
        CreateShortcut(dir / "missing", "autounpack");
        ADD_FAILURE() << "no error for a missing folder";
    } catch (const EShortcutError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create the shortcut " +
                                                 dir / "missing/autounpack.desktop" +
                                                 ": No such file or directory");
    }

    const std::string readOnly = dir / "read-only";
    fs::create_directories(readOnly);
    if (geteuid() == 0) {
        // Root writes through any mode: a read-only file system stops it.
        if (mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
            GTEST_SKIP() << "cannot mount a read-only tmpfs here";
        }
    } else {
        // Read and search permission remain, so that Names can still list the folder while no file
        // can be created in it.
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // Stays empty if nothing is raised, and the comparison below then fails.
    std::string message;
    try {
        CreateShortcut(readOnly, "autounpack");
    } catch (const EShortcutError& error) {
        message = error.what();
    }
    if (geteuid() == 0) {
        umount(readOnly.c_str());
    }
    EXPECT_EQ(message, "Cannot create the shortcut " + readOnly + "/autounpack.desktop: " +
                           (geteuid() == 0 ? "Read-only file system" : "Permission denied"));
    EXPECT_TRUE(Names(readOnly).empty());
}
