/*
 * Writes single settings into INI files and compares the whole file afterwards, so that a change
 * to any other line shows up. Several tests read the value back through the same ProfileFile
 * object. Others make the write fail, through modes, another user, a bad path or a line break, and
 * then check that the old content is intact and that the folder holds no extra file. Checks that
 * need an unprivileged user run their body through a helper and pass the result back as a number.
 */
#include "platform/FileOperations.h"
#include "platform/ProfileFile.h"

#include "ChildProcess.h"
#include "TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Directory iteration has no fixed order, so the names are sorted before they are compared. Tests
// use the list to show that no temporary file was left beside the settings.
std::vector<std::string> FolderContent(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ProfileFileWriteTest : public ::testing::Test {
protected:
    // The members depend on each other in this order: the path needs the folder, and the file
    // needs the path.
    TempDir dir{"profile-write"};
    std::string path = dir / "autounpack.ini";
    platform::ProfileFile file{path};
};

TEST_F(ProfileFileWriteTest, CreatesAMissingFile) {
    EXPECT_TRUE(file.WriteString("MainForm", "LblTargetDirPath", "/srv/in"));
    EXPECT_TRUE(file.WriteString("MainForm", "MenuZip", "1"));
    // A new file gets plain LF line ends, and the second write joins the section made by the
    // first.
    EXPECT_EQ(ReadTextFile(path), "[MainForm]\nLblTargetDirPath=/srv/in\nMenuZip=1\n");
}

TEST_F(ProfileFileWriteTest, EditsInPlaceAndKeepsEverythingElse) {
    WriteTextFile(path, "; comment\r\n"
                        "[MainForm]\r\n"
                        "MenuZip=1\r\n"
                        "  stray text\r\n"
                        "\r\n"
                        "[Other]\r\n"
                        "menuzip=7\r\n");
    // Section and key match without regard to case, and the spelling in the file is kept: the line
    // becomes MenuZip=0. The same key under [Other] must stay 7.
    EXPECT_TRUE(file.WriteString("MAINFORM", "menuzip", "0"));
    // A new key goes below the last line of its section that is not blank, so the blank line
    // before [Other] still separates the two.
    EXPECT_TRUE(file.WriteString("MainForm", "MenuCab", "1"));
    // A new section is added at the end after a blank line, with the CR LF line ends the file
    // already uses.
    EXPECT_TRUE(file.WriteString("Fresh", "Key", "value"));
    EXPECT_EQ(ReadTextFile(path), "; comment\r\n"
                                  "[MainForm]\r\n"
                                  "MenuZip=0\r\n"
                                  "  stray text\r\n"
                                  "MenuCab=1\r\n"
                                  "\r\n"
                                  "[Other]\r\n"
                                  "menuzip=7\r\n"
                                  "\r\n"
                                  "[Fresh]\r\n"
                                  "Key=value\r\n");
}

TEST_F(ProfileFileWriteTest, WrittenValuesReadBack) {
    // These go to the same key, so each write after the first replaces the value before it.
    for (const std::string value : {"/home/user/in box", "a=b", "", "/ホーム/受信", "0x10"}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(file.WriteString("MainForm", "LblTargetDirPath", value));
        EXPECT_EQ(file.ReadString("MainForm", "LblTargetDirPath", "default"), value);
    }
    // The last value written above was 0x10, which is 16.
    EXPECT_EQ(file.ReadInteger("MainForm", "LblTargetDirPath", 0), 16);
}

TEST_F(ProfileFileWriteTest, EveryFolderNameReadsBackAsItself) {
    // Reading drops outer blanks and one pair of enclosing quotes, so a name that has either comes
    // back right only if the writer adds a pair of its own. The quoted name /srv/in, for example,
    // has to be stored with doubled quotes. The last names hold an equals sign, a semicolon and
    // brackets, which have a meaning elsewhere in the file but not inside a value.
    const std::string names[] = {
        " /srv/in",    "/srv/in ",     "  /srv/in\t", "\t",
        "\"/srv/in\"", "\"/srv/in\" ", "/srv/\"in\"", " \"/srv/\"in\"\" ",
        "\"",          "\"\"",         "\"/srv/in",   "/srv/in\"",
        "/srv/in box", "/srv/in=out",  ";/srv/in",    "[/srv/in]",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE("[" + name + "]");
        ASSERT_TRUE(file.WriteString("MainForm", "LblTargetDirPath", name));
        EXPECT_EQ(file.ReadString("MainForm", "LblTargetDirPath", "default"), name);
    }
    // Quotes only where they are needed.
    ASSERT_TRUE(file.WriteString("MainForm", "LblTargetDirPath", " /srv/in"));
    // Writing another key must leave the quoted line above it as it is, and a plain 1 gets no
    // quotes.
    ASSERT_TRUE(file.WriteString("MainForm", "MenuZip", "1"));
    EXPECT_EQ(ReadTextFile(path), "[MainForm]\nLblTargetDirPath=\" /srv/in\"\nMenuZip=1\n");
}

TEST_F(ProfileFileWriteTest, AByteOrderMarkStaysWhereItWas) {
    // The mark has to be set aside before [MainForm] is looked for, otherwise the section would
    // not be found and a second one would be added. It also has to be written back once, at the
    // very start.
    WriteTextFile(path, "\xEF\xBB\xBF[MainForm]\r\nMenuZip=1\r\n");
    ASSERT_TRUE(file.WriteString("MainForm", "MenuZip", "0"));
    ASSERT_TRUE(file.WriteString("MainForm", "MenuLzh", "1"));
    EXPECT_EQ(ReadTextFile(path), "\xEF\xBB\xBF[MainForm]\r\nMenuZip=0\r\nMenuLzh=1\r\n");
}

// Root may write any file, so the read-only mark itself must count.
TEST_F(ProfileFileWriteTest, AReadOnlyFileIsLeftAsItIs) {
    WriteTextFile(path, "[MainForm]\nMenuZip=1\n");
    ::chmod(path.c_str(), 0444);
    EXPECT_FALSE(file.WriteString("MainForm", "MenuZip", "0"));
    EXPECT_EQ(platform::LastErrorText(), "Permission denied");

    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    EXPECT_EQ(ReadTextFile(path), "[MainForm]\nMenuZip=1\n");
    // A failed write must also leave no half-made replacement beside the file.
    EXPECT_EQ(FolderContent(dir.path()), std::vector<std::string>{"autounpack.ini"});
}

// Another user's file in a folder this user may write: renaming over it would work.
TEST_F(ProfileFileWriteTest, AFileThisUserMayNotWriteIsLeftAsItIs) {
    const std::string folder = dir / "shared";
    WriteTextFile(folder + "/autounpack.ini", "[MainForm]\nMenuZip=1\n");
    ::chmod((folder + "/autounpack.ini").c_str(), 0644);
    ::chmod(folder.c_str(), 0777);
    LetUnprivilegedEnter(dir.path());

    int outcome = RunAsUnprivileged([&] {
        platform::ProfileFile shared(folder + "/autounpack.ini");
        // If this user can write the file after all, a successful write would be right and would
        // prove nothing, so 3 asks for a skip.
        if (::access(shared.path().c_str(), W_OK) == 0) {
            return 3;
        }
        return shared.WriteString("MainForm", "MenuZip", "0") ? 1 : 0;
    });
    // This result has to be sorted out before the comparison with 0, since it means the body could
    // not be run as intended.
    if (outcome == kCannotActAsOtherUser) {
        GTEST_SKIP() << "cannot act as the user nobody here";
    }
    if (outcome == 3) {
        GTEST_SKIP() << "this user owns the file; only root can test another user's file";
    }
    EXPECT_EQ(outcome, 0) << "1: the file was replaced";
    EXPECT_EQ(ReadTextFile(folder + "/autounpack.ini"), "[MainForm]\nMenuZip=1\n");
    EXPECT_EQ(FolderContent(folder), std::vector<std::string>{"autounpack.ini"});
}

TEST_F(ProfileFileWriteTest, ReplacesTheFileWholeKeepingItsMode) {
    // Mode 0600 is narrower than what a new file usually gets, so a replacement that did not take
    // over the old mode would show.
    WriteTextFile(path, "[MainForm]\nMenuZip=1\n");
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(file.WriteString("MainForm", "MenuZip", "0"));

    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(FolderContent(dir.path()), std::vector<std::string>{"autounpack.ini"});
}

TEST_F(ProfileFileWriteTest, ReportsWhatCannotBeWritten) {
    ::mkdir((dir / "folder.ini").c_str(), 0755);
    // The first two cases have no file that could be written: the parent is missing, or a folder
    // has the name. The other two hold a line break, which would split the entry; the value here
    // would even start a section of its own.
    const struct {
        std::string path;
        const char* key;
        const char* value;
    } cases[] = {
        {dir / "missing/autounpack.ini", "MenuZip", "1"},
        {dir / "folder.ini", "MenuZip", "1"},
        {path, "LblTargetDirPath", "/in\n[Evil]"},
        {path, "Menu\rZip", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.key);
        platform::ProfileFile target(c.path);
        EXPECT_FALSE(target.WriteString("MainForm", c.key, c.value));
    }
    // The refused line breaks must not have created the settings file either, so only the folder
    // made above remains.
    EXPECT_EQ(FolderContent(dir.path()), std::vector<std::string>{"folder.ini"});
}

// Acting as an unprivileged user, since root writes anywhere.
TEST_F(ProfileFileWriteTest, FolderThatCannotBeWrittenFailsAndKeepsTheFile) {
    const std::string folder = dir / "locked";
    WriteTextFile(folder + "/autounpack.ini", "[MainForm]\nMenuZip=1\n");
    ::chmod((folder + "/autounpack.ini").c_str(), 0644);
    ::chmod(folder.c_str(), 0555);
    LetUnprivilegedEnter(dir.path());

    int outcome = RunAsUnprivileged([&] {
        platform::ProfileFile locked(folder + "/autounpack.ini");
        // Reading first shows that this user can reach the file, so a failed write afterwards is
        // down to the write itself.
        if (locked.ReadInteger("MainForm", "MenuZip", 0) != 1) {
            return 2;
        }
        return locked.WriteString("MainForm", "MenuZip", "0") ? 1 : 0;
    });
    if (outcome == kCannotActAsOtherUser) {
        GTEST_SKIP() << "cannot act as the user nobody here";
    }
    EXPECT_EQ(outcome, 0) << "1: the write succeeded, 2: the file could not be read";
    EXPECT_EQ(ReadTextFile(folder + "/autounpack.ini"), "[MainForm]\nMenuZip=1\n");
    EXPECT_EQ(FolderContent(folder), std::vector<std::string>{"autounpack.ini"});
}

} // namespace
