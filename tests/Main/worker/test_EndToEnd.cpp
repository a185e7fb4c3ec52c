// The whole program at work: the real window offscreen, its timer and
// worker, the real archiver modules, and archives made by real tools dropped
// into a watched folder.
#include "../MainFormFixture.h"
#include "Main/UiHandOffBinding.h"

#include <QTest>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string Sha256(const std::string& path) {
    return ShellOutput("sha256sum < " + ShellQuote(path)).substr(0, 64);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

class EndToEndTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        BindUiHandOffToEventLoop();
    }
    void TearDown() override {
        MainFormTest::TearDown();
        UnbindUiHandOff();
    }

    // Makes an archive from the files under work/ with the given command
    // (run there), dates it back so that it counts as settled, and drops it
    // into the watched folder with a rename, as a finished copy arrives.
    std::string Drop(const std::string& name, const std::string& command) {
        const std::string made = work / name;
        EXPECT_EQ(Shell("cd " + ShellQuote(work.path()) + " && " + command + " " +
                        ShellQuote(made) + " " + sources + " >/dev/null"),
                  0);
        EXPECT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(made)), 0);
        fs::rename(made, watched / name);
        return watched / name;
    }

    // What each file of an archive must become beside it, and the hash of
    // its content, worked out from what bsdtar lists and unpacks.
    std::map<std::string, std::string> Expected(const std::string& archive) {
        const TempDir reference("reference");
        EXPECT_EQ(
            Shell("bsdtar -xf " + ShellQuote(archive) + " -C " + ShellQuote(reference.path())), 0);
        const std::string stem = fs::path(archive).stem().string();
        std::map<std::string, std::string> expected;
        std::istringstream listing(ShellOutput("bsdtar -tf " + ShellQuote(archive)));
        for (std::string entry; std::getline(listing, entry);) {
            if (entry.empty() || entry.back() == '/') {
                continue;
            }
            std::string flat = entry;
            std::replace(flat.begin(), flat.end(), '/', '_');
            expected[watched / (stem + "_" + flat)] = Sha256(reference / entry);
        }
        return expected;
    }

    void StartWatching() {
        SetKinds(true, true, true);
        TargetLine()->setText(QString::fromStdString(watched.path()));
        Form().show();
        Button("BtnStart")->click();
    }

    int StateOf(const std::string& path) {
        const int index = Form().Targets().IndexOfPath(path);
        return index == -1 ? -1 : Form().Targets().State(index);
    }
    bool WaitForState(const std::string& path, TargetState state, int seconds = 60) {
        return QTest::qWaitFor([&] { return StateOf(path) == state; }, seconds * 1000);
    }

    int LogReports() {
        const std::string log = ReadTextFile(dir / "autounpack.log");
        int count = 0;
        for (auto at = log.find(" OUTPUT:\r\n"); at != std::string::npos;
             at = log.find(" OUTPUT:\r\n", at + 1)) {
            ++count;
        }
        return count;
    }

    TempDir watched{"watched"};
    TempDir work{"work"};
    const std::string sources = "'my docs' readme.txt";
};

TEST_F(EndToEndTest, ArchivesOfEveryKindComeApartIntoTheNamesTheyHold) {
    WriteTextFile(work / "my docs/img/a;b.png", std::string(5000, 'p'));
    WriteTextFile(work / "my docs/notes", "no extension");
    WriteTextFile(work / "readme.txt", "read me");
    // gcab takes files only.
    const std::string cabSources = "'my docs/img/a;b.png' 'my docs/notes' readme.txt";

    const std::string zip = Drop("z.zip", "zip -qr");
    const std::string lzh = Drop("l.lzh", "jlha aq");
    WriteTextFile(work / "c.sh", "gcab -c \"$1\" " + cabSources);
    const std::string cab = Drop("c.cab", "sh c.sh");
    const std::string readOnly = Drop("ro.zip", "zip -qr");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    const std::string hidden = Drop(".hidden.zip", "zip -qr");

    std::map<std::string, std::string> expected;
    for (const std::string& archive : {zip, lzh, cab, readOnly}) {
        expected.merge(Expected(archive));
    }
    // A name already taken gets the counter name instead.
    WriteTextFile(watched / "z_readme.txt", "was here first");
    expected[watched / "z_readme0000.txt"] = expected[watched / "z_readme.txt"];
    expected[watched / "z_readme.txt"] = Sha256(watched / "z_readme.txt");

    StartWatching();
    for (const std::string& archive : {zip, lzh, cab, readOnly}) {
        ASSERT_TRUE(WaitForState(archive, tsDone)) << archive;
    }

    for (const auto& [path, hash] : expected) {
        EXPECT_EQ(Sha256(path), hash) << path;
    }
    EXPECT_FALSE(Exists(zip));
    EXPECT_FALSE(Exists(lzh));
    EXPECT_FALSE(Exists(cab));
    EXPECT_TRUE(Exists(readOnly)) << "a read-only archive stays";
    EXPECT_TRUE(Exists(hidden)) << "a hidden archive is not unpacked";
    EXPECT_EQ(StateOf(hidden), tsWaiting);
    // Nothing but the expected files, the read-only and the hidden archive.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(watched.path())) {
        const std::string path = entry.path().string();
        EXPECT_TRUE(expected.count(path) || path == readOnly || path == hidden) << path;
        ++files;
    }
    EXPECT_EQ(files, expected.size() + 2);
    // The last report is logged right after its state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return LogReports() == 4; }, 10000));
    EXPECT_EQ(LogReports(), 4) << "one report per archiver run";
}

TEST_F(EndToEndTest, ANestedArchiveComesApartLevelByLevel) {
    WriteTextFile(work / "readme.txt", "inner");
    WriteTextFile(work / "my docs/x", "x");
    ASSERT_EQ(Shell("cd " + ShellQuote(work.path()) +
                    " && zip -q inner.zip readme.txt && touch -d '-1 minute' inner.zip"),
              0);
    const std::string outer = watched / "outer.zip";
    ASSERT_EQ(Shell("cd " + ShellQuote(work.path()) + " && zip -q " + ShellQuote(outer) +
                    " inner.zip && touch -d '-1 minute' " + ShellQuote(outer)),
              0);
    StartWatching();
    ASSERT_TRUE(WaitForState(outer, tsDone));
    ASSERT_TRUE(WaitForState(watched / "outer_inner.zip", tsDone));
    EXPECT_EQ(ReadTextFile(watched / "outer_inner_readme.txt"), "inner");
    EXPECT_FALSE(Exists(watched / "outer_inner.zip"));
}

TEST_F(EndToEndTest, ACorruptArchiveIsRetriedAndLoggedWhileAVanishedOneDropsOut) {
    const std::string corrupt = watched / "corrupt.zip";
    WriteTextFile(corrupt, "PK\x03\x04 not really a zip archive");
    ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(corrupt)), 0);
    // Fresh, so it fails without an archiver and waits for the next round.
    const std::string vanishing = watched / "vanishing.zip";
    WriteTextFile(vanishing, "whatever");

    StartWatching();
    ASSERT_TRUE(WaitForState(corrupt, tsFailed));
    ASSERT_TRUE(WaitForState(vanishing, tsFailed));
    EXPECT_EQ(LogReports(), 1);
    fs::remove(vanishing);

    // After the idle countdown the failed entries are tried again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogReports() >= 2; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return StateOf(vanishing) == -1; }, 10000))
        << "a vanished file leaves the list";
    EXPECT_TRUE(Exists(corrupt));
    EXPECT_NE(ReadTextFile(dir / "autounpack.log").find("Error"), std::string::npos);
}

TEST_F(EndToEndTest, ClosingDuringAnExtractionFinishesItFirst) {
    for (int i = 0; i < 50; ++i) {
        WriteTextFile(work / ("my docs/f" + std::to_string(i)), std::string(100000, 'a' + i % 26));
    }
    WriteTextFile(work / "readme.txt", "r");
    const std::string archive = Drop("big.zip", "zip -qr");
    const auto expected = Expected(archive);

    StartWatching();
    ASSERT_TRUE(WaitForState(archive, tsExtracting));
    // The worker is inside the pass now; closing must let it finish.
    CloseForm();

    for (const auto& [path, hash] : expected) {
        EXPECT_EQ(Sha256(path), hash) << path;
    }
    EXPECT_FALSE(Exists(archive));
    EXPECT_EQ(LogReports(), 1) << "the pass was logged before the program ended";
    EXPECT_NE(ReadTextFile(SettingsPath()).find("[MainForm]"), std::string::npos);
}

} // namespace
