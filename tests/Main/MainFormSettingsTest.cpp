/*
 * Checks how the window's folder and its three kinds travel between the controls and the settings
 * file, and what happens when the file cannot be written. The window is built at the first use of
 * a control and reads its settings then, so a test prepares the file beforehand. CloseForm
 * destroys the window, which writes the values, and the next use of a control builds a new window
 * from what was written. Where writing fails, the captured error messages are counted and the disk
 * is checked for changes.
 */
#include "MainFormFixture.h"

#include "platform/ProfileFile.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

// Reads the file apart from any window. The default text tells an absent key from one stored with
// an empty value, as the EmptyFolder case needs.
std::string Stored(const std::string& settingsPath, const std::string& key) {
    return platform::ProfileFile(settingsPath).ReadString("MainForm", key, "<missing>");
}

} // namespace

TEST_F(MainFormTest, FirstRunUsesInitialStatesAndWritesAllFourKeys) {
    // No window exists yet at this point; the next line builds it, and it must manage without a
    // file.
    ASSERT_FALSE(std::filesystem::exists(SettingsPath()));
    EXPECT_EQ(TargetLine()->text().toStdString(), "/");
    EXPECT_TRUE(Action("MenuZip")->isChecked());
    EXPECT_FALSE(Action("MenuLzh")->isChecked());
    EXPECT_FALSE(Action("MenuCab")->isChecked());
    EXPECT_EQ(KindsCaption(), "[.zip;]");

    CloseForm();
    // The raw text shows that the section heading was really written, while Stored gives back just
    // a value.
    const std::string text = ReadTextFile(SettingsPath());
    EXPECT_NE(text.find("[MainForm]"), std::string::npos) << text;
    EXPECT_EQ(Stored(SettingsPath(), "LblTargetDirPath"), "/");
    EXPECT_EQ(Stored(SettingsPath(), "MenuZip"), "1");
    EXPECT_EQ(Stored(SettingsPath(), "MenuLzh"), "0");
    EXPECT_EQ(Stored(SettingsPath(), "MenuCab"), "0");
    EXPECT_TRUE(errors.empty());
}

// One settings file and the state it must lead to. The same fields serve for the controls after
// reading, for the stored values after closing and for the second window.
struct StoredSettings {
    const char* name;
    const char* file;
    const char* folder;
    bool zip, lzh, cab;
    const char* kinds;
};

class MainFormSettingsRoundTrip : public MainFormTest,
                                  public ::testing::WithParamInterface<StoredSettings> {};

TEST_P(MainFormSettingsRoundTrip, ReadsIntoTheControlsAndWritesThemBack) {
    const StoredSettings& c = GetParam();
    // Must come before the first use of a control, because that builds the window and reads the
    // file.
    WriteTextFile(SettingsPath(), c.file);

    EXPECT_EQ(TargetLine()->text().toStdString(), c.folder);
    EXPECT_EQ(Action("MenuZip")->isChecked(), c.zip);
    EXPECT_EQ(Action("MenuLzh")->isChecked(), c.lzh);
    EXPECT_EQ(Action("MenuCab")->isChecked(), c.cab);
    EXPECT_EQ(KindsCaption(), c.kinds);

    CloseForm();
    EXPECT_EQ(Stored(SettingsPath(), "LblTargetDirPath"), c.folder);
    // Whatever number was read, a checked item is written as 1: MenuLzh=0x1F is 31, not zero, so
    // the item is checked and the file then holds "1".
    EXPECT_EQ(Stored(SettingsPath(), "MenuZip"), c.zip ? "1" : "0");
    EXPECT_EQ(Stored(SettingsPath(), "MenuLzh"), c.lzh ? "1" : "0");
    EXPECT_EQ(Stored(SettingsPath(), "MenuCab"), c.cab ? "1" : "0");
    // What was written reads back as the same state.
    EXPECT_EQ(TargetLine()->text().toStdString(), c.folder);
    // This caption comes from a second window, built by the control look-up above after CloseForm
    // had destroyed the first.
    EXPECT_EQ(KindsCaption(), c.kinds);
}

// A key left out keeps its initial state, so MenuZip is expected checked in the cases without it,
// while any number but zero checks an item, as -1 does for MenuCab. The case's name becomes part
// of the test's name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    , MainFormSettingsRoundTrip,
    ::testing::Values(
        StoredSettings{"NumbersDecimalAndHexadecimal",
                       "[MainForm]\nLblTargetDirPath=/srv/in box\nMenuZip=0\nMenuLzh=0x1F\n"
                       "MenuCab=1\n",
                       "/srv/in box", false, true, true, "[.lzh;.cab;]"},
        // A word is no number: each item keeps its initial state.
        StoredSettings{"WordsKeepTheInitialStates",
                       "[MainForm]\nMenuZip=no\nMenuLzh=yes\nMenuCab=-1\n", "/", true, false, true,
                       "[.zip;.cab;]"},
        StoredSettings{"EmptyFolder", "[MainForm]\nLblTargetDirPath=\n", "", true, false, false,
                       "[.zip;]"},
        StoredSettings{"NamesWithoutCaseOtherSectionsApart",
                       "[Other]\nMenuLzh=1\n[mainform]\nlbltargetdirpath=/tmp\n", "/tmp", true,
                       false, false, "[.zip;]"},
        // Blanks at either end are part of a folder's name.
        StoredSettings{"QuotedFolderKeepsItsBlanksAndInnerQuotes",
                       "[MainForm]\nLblTargetDirPath=\" /srv/\"in\" \"\n", " /srv/\"in\" ", true,
                       false, false, "[.zip;]"},
        StoredSettings{"ByteOrderMarkIsIgnored",
                       "\xEF\xBB\xBF[MainForm]\r\nLblTargetDirPath=/srv/in\r\nMenuCab=1\r\n",
                       "/srv/in", true, false, true, "[.zip;.cab;]"}),
    [](const auto& info) { return std::string(info.param.name); });

// A way to make saving fail. The function puts the obstacle into the test's folder and then names
// the executable from which the settings path follows.
struct UnwritableSettings {
    const char* name;
    std::string (*prepare)(const TempDir& dir); // returns the executable path
};

class MainFormSettingsWriteFailure : public MainFormTest,
                                     public ::testing::WithParamInterface<UnwritableSettings> {
protected:
    // SetUp calls this for the path override, so the obstacle is in place before any window is
    // built.
    std::string ExecutablePath() const override { return GetParam().prepare(dir); }
};

TEST_P(MainFormSettingsWriteFailure, ReportsTheFileOnceAndEndsNormally) {
    // Asked from the program, since the two cases lead to different places and SettingsPath() of
    // the fixture would fit just one of them.
    const std::string settingsPath = TMainForm::SettingsFilePath();
    // Also builds the window; without a control being used, CloseForm would have nothing to
    // destroy and nothing would be written.
    TargetLine()->setText("/srv/in");

    CloseForm();
    // Stops the test if the count is wrong, because errors[0] is read next. Four values are due to
    // be written, so one message means that the first failure ended the attempt.
    ASSERT_EQ(errors.size(), 1u) << "the values after a failed one are not tried";
    EXPECT_EQ(errors[0].caption, "Autounpack");
    EXPECT_NE(errors[0].text.find(settingsPath), std::string::npos) << errors[0].text;
    // A plain exists() would not do: in the first case a folder stands at this path and is meant
    // to stay.
    EXPECT_FALSE(std::filesystem::is_regular_file(settingsPath));
}

INSTANTIATE_TEST_SUITE_P(, MainFormSettingsWriteFailure,
                         ::testing::Values(UnwritableSettings{"SettingsPathIsAFolder",
                                                              [](const TempDir& dir) {
                                                                  // A folder with the settings file's name cannot be
                                                                  // opened for writing as a file.
                                                                  std::filesystem::create_directory(
                                                                      dir / "autounpack.ini");
                                                                  return dir / "autounpack";
                                                              }},
                                           // Installed, where its folder cannot be made.
                                           UnwritableSettings{
                                               "ConfigurationFolderBlocked",
                                               [](const TempDir& dir) {
                                                   // This folder beside bin/ is what marks the program
                                                   // as installed, which moves the settings to the
                                                   // configuration folder.
                                                   std::filesystem::create_directories(
                                                       dir / "usr/libexec/autounpack");
                                                   // A file takes the place of the folder named by
                                                   // XDG_CONFIG_HOME, so no folder can be made below
                                                   // it, whatever the user's rights are.
                                                   WriteTextFile(dir / "config", "");
                                                   return dir / "usr/bin/autounpack";
                                               }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFormTest, AFolderNameWithBlanksAtEitherEndComesBackAsItself) {
    const std::string folder = "  /srv/in  ";
    TargetLine()->setText(QString::fromStdString(folder));
    // Writes the folder's name; the next line reads it through a new window, so the blanks must
    // survive both ways.
    CloseForm();
    EXPECT_EQ(TargetLine()->text().toStdString(), folder);
    EXPECT_TRUE(errors.empty());
}

// Read-only is the user's word: the file is neither replaced nor made writable.
TEST_F(MainFormTest, AReadOnlySettingsFileIsReportedAndLeftAsItIs) {
    const std::string content = "[MainForm]\nLblTargetDirPath=/srv/in\nMenuZip=1\n";
    WriteTextFile(SettingsPath(), content);
    ASSERT_EQ(::chmod(SettingsPath().c_str(), 0444), 0);
    // Builds the window from the read-only file, then gives it values that differ from the stored
    // ones, so that any write would show in the content compared below.
    SetKinds(false, true, false);
    TargetLine()->setText("/srv/other");

    CloseForm();
    ASSERT_EQ(errors.size(), 1u) << "the values after a failed one are not tried";
    EXPECT_EQ(errors[0].caption, "Autounpack");
    EXPECT_NE(errors[0].text.find(SettingsPath()), std::string::npos) << errors[0].text;
    EXPECT_EQ(ReadTextFile(SettingsPath()), content);
    // Equal to 0444: a file replaced by a new one, or made writable for a moment and left so,
    // would differ.
    EXPECT_EQ(std::filesystem::status(SettingsPath()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                  std::filesystem::perms::others_read);
    // Nothing beside it but the test's own configuration folder (the key lives there).
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_TRUE(entry.path() == SettingsPath() || entry.path() == dir / "config")
            << entry.path();
    }
}

namespace {

// An installed window (its bin/ beside libexec/autounpack/) keeps its settings in
// the user's configuration folder ($XDG_CONFIG_HOME, the test's own), which it
// makes, whoever runs it.
class InstalledMainFormTest : public MainFormTest {
protected:
    // The folders are made before the base class sets the executable path, so the installed layout
    // is there by the time the path is in use.
    void SetUp() override {
        std::filesystem::create_directories(dir / "usr/bin");
        std::filesystem::create_directories(dir / "usr/libexec/autounpack");
        MainFormTest::SetUp();
    }
    std::string ExecutablePath() const override { return dir / "usr/bin/autounpack"; }
};

TEST_F(InstalledMainFormTest, SavesInTheUsersConfigurationFolderAndReadsItBack) {
    SetKinds(false, true, false);
    CloseForm();
    // The message after << is evaluated just on failure, when errors holds at least one entry, so
    // front() is valid.
    EXPECT_TRUE(errors.empty()) << errors.front().text;
    // The fixture sets XDG_CONFIG_HOME to dir/config; the program adds its own folder and file
    // name below it.
    const std::string saved = dir / "config/autounpack/autounpack.ini";
    EXPECT_EQ(Stored(saved, "MenuZip"), "0");
    EXPECT_EQ(Stored(saved, "MenuLzh"), "1");
    EXPECT_FALSE(std::filesystem::exists(dir / "usr/bin/autounpack.ini"));

    // Shown by a new window, which must look in the same place that the first one wrote to.
    EXPECT_EQ(KindsCaption(), "[.lzh;]");
}

} // namespace
