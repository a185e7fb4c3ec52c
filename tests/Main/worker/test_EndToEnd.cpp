// The whole program at work: the real window offscreen, its timer and
// worker, the real archiver modules, and archives made by real tools dropped
// into a watched folder.
#include "../MainFormFixture.h"

#include "Main/HelperProgress.h"

#include <QListView>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;

namespace {

std::string Sha256(const std::string& path) {
    return ShellOutput("sha256sum < " + ShellQuote(path)).substr(0, 64);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

class EndToEndTest : public WorkingMainFormTest {
protected:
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
    const std::string vanishing = watched / "vanishing.zip";
    fs::copy_file(corrupt, vanishing);
    ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(vanishing)), 0);

    StartWatching();
    ASSERT_TRUE(WaitForState(corrupt, tsFailed));
    ASSERT_TRUE(WaitForState(vanishing, tsFailed));
    EXPECT_TRUE(QTest::qWaitFor([&] { return LogReports() == 2; }, 10000));
    fs::remove(vanishing);

    // After the idle countdown the failed entries are tried again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogReports() >= 3; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return StateOf(vanishing) == -1; }, 10000))
        << "a vanished file leaves the list";
    EXPECT_TRUE(Exists(corrupt));
    EXPECT_NE(ReadTextFile(dir / "autounpack.log").find("Error"), std::string::npos);
}

// The status bar names the archive being unpacked and how far it has come,
// and gives a failed archive's reason while the mouse rests on its row or it
// is selected; a row's tooltip gives its whole path.
TEST_F(EndToEndTest, TheStatusBarSaysWhatIsUnpackedAndWhyAnArchiveFailed) {
    ShareUnpackProgress();
    const std::string corrupt = watched / "corrupt.zip";
    WriteTextFile(corrupt, "PK\x03\x04 not really a zip archive");
    ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(corrupt)), 0);
    StartWatching();
    ASSERT_TRUE(WaitForState(corrupt, tsFailed));
    auto* status = Find<QLabel>("StatusText");
    auto* view = Find<QListView>("LboxTargetFile");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().isEmpty(); }, 5000))
        << status->text().toStdString();

    const QModelIndex row = view->model()->index(Form().Targets().IndexOfPath(corrupt), 0);
    const std::string reason = "Failed: the archive cannot be read as a zip archive";
    const int width = Form().width();
    view->setCurrentIndex(row);
    EXPECT_EQ(status->text().toStdString().rfind(reason, 0), 0u) << status->text().toStdString();
    QTest::qWait(50);
    EXPECT_EQ(Form().width(), width) << "a long reason widened the window";
    view->setCurrentIndex(QModelIndex());
    EXPECT_EQ(status->text().toStdString(), "");
    QTest::mouseMove(view->viewport(), view->visualRect(row).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text().startsWith("Failed: "); }, 2000));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view->viewport(), &leave);
    EXPECT_EQ(status->text().toStdString(), "");
    EXPECT_NE(view->model()->data(row, Qt::ToolTipRole).toString().toStdString().find(corrupt),
              std::string::npos);

    // 192 MiB that zip stores as they are: long enough to be seen on its way.
    ASSERT_EQ(Shell("cd " + ShellQuote(work.path()) +
                    " && head -c 201326592 /dev/urandom > big.bin && zip -q -0 big.zip big.bin"
                    " && rm big.bin && touch -d '-1 minute' big.zip"),
              0);
    fs::rename(work / "big.zip", watched / "big.zip");
    std::set<std::string> said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            said.insert(status->text().toStdString());
            return StateOf(watched / "big.zip") == tsDone;
        },
        120000));
    EXPECT_TRUE(std::ranges::any_of(said, [](const std::string& text) {
        return text.rfind("Unpacking big.zip", 0) == 0;
    })) << "never said";
    EXPECT_TRUE(std::ranges::any_of(said, [](const std::string& text) {
        return text.rfind("Unpacking big.zip: ", 0) == 0 &&
               text.find(" of 192 MiB (") != std::string::npos;
    })) << "no progress said";
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text().isEmpty(); }, 5000))
        << status->text().toStdString();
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

// jlha writes the first entry, then nothing while it compresses the second
// (seconds for 20 MB of random data, longer than the settle time): the
// archive must not be taken before jlha has closed it.
TEST_F(EndToEndTest, AnArchiveJlhaIsStillWritingComesApartWholeOnlyOnceJlhaIsDone) {
    WriteTextFile(work / "a.txt", "small first entry");
    ASSERT_EQ(Shell("head -c 20971520 /dev/urandom > " + ShellQuote(work / "big.bin")), 0);
    const std::string made = watched / "made.lzh";
    StartWatching();

    std::atomic<bool> writing{true};
    std::thread jlha([&] {
        EXPECT_EQ(Shell("cd " + ShellQuote(work.path()) + " && jlha aq " + ShellQuote(made) +
                        " a.txt big.bin"),
                  0);
        writing = false;
    });
    bool takenEarly = false;
    while (writing) {
        takenEarly = takenEarly || Exists(watched / "made_a.txt") || StateOf(made) == tsDone;
        QTest::qWait(20);
    }
    jlha.join();
    EXPECT_FALSE(takenEarly) << "unpacked while jlha was still writing";
    ASSERT_TRUE(WaitForState(made, tsDone));
    EXPECT_EQ(ReadTextFile(watched / "made_a.txt"), "small first entry");
    EXPECT_EQ(Sha256(watched / "made_big.bin"), Sha256(work / "big.bin"));
    EXPECT_FALSE(Exists(made));
}

// An archive not yet ready waits at the end of the list like a hidden one,
// so a hidden archive, which keeps the worker from ever going idle, cannot
// keep it from coming apart.
TEST_F(EndToEndTest, AnLzhCopiedInSlowlyComesApartWhileAHiddenArchiveLiesThere) {
    WriteTextFile(work / "readme.txt", "r");
    WriteTextFile(work / "my docs/x", std::string(200000, 'x'));
    const std::string hidden = Drop(".hidden.zip", "zip -qr");
    ASSERT_EQ(Shell("cd " + ShellQuote(work.path()) + " && jlha aq slow.lzh " + sources), 0);
    const std::string content = ReadTextFile(work / "slow.lzh");
    const std::string slow = watched / "slow.lzh";
    StartWatching();
    ASSERT_TRUE(WaitForState(hidden, tsWaiting));

    std::thread copier([&] {
        FILE* out = std::fopen(slow.c_str(), "wb");
        const std::size_t piece = content.size() / 10 + 1;
        for (std::size_t at = 0; at < content.size(); at += piece) {
            std::fwrite(content.data() + at, 1, std::min(piece, content.size() - at), out);
            std::fflush(out);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        std::fclose(out);
    });
    const bool done = WaitForState(slow, tsDone, 30);
    copier.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(ReadTextFile(watched / "slow_my docs_x"), std::string(200000, 'x'));
    EXPECT_EQ(ReadTextFile(watched / "slow_readme.txt"), "r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return LogReports() == 1; }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(LogReports(), 1) << "waiting is never logged";
    EXPECT_TRUE(Exists(hidden));
}

// STOP pauses the worker: once the pass under way has ended, nothing more is
// unpacked, reported or logged until a start button is pressed.
TEST_F(EndToEndTest, StopHoldsEverythingUntilStartIsPressedAgain) {
    WriteTextFile(work / "readme.txt", "r");
    WriteTextFile(work / "my docs/x", "x");
    std::vector<std::string> archives;
    for (int i = 0; i < 12; ++i) {
        archives.push_back(Drop("p" + std::to_string(i) + ".zip", "zip -qr"));
    }
    StartWatching();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Form().Targets().IndexOfState(tsDone) != -1; }, 60000));
    Button("BtnStop")->click();
    // The pass under way ends with its report in the log.
    const auto doneCount = [&] {
        return std::count_if(archives.begin(), archives.end(), [&](const std::string& archive) {
            return StateOf(archive) == tsDone;
        });
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Form().Targets().IndexOfState(tsExtracting) == -1 && LogReports() == doneCount();
        },
        60000));

    const auto snapshot = [&] {
        std::vector<int> states;
        for (const std::string& archive : archives) {
            states.push_back(StateOf(archive));
        }
        return std::make_tuple(
            states, LogReports(),
            std::distance(fs::directory_iterator(watched.path()), fs::directory_iterator()));
    };
    const auto atStop = snapshot();
    ASSERT_LT(std::get<1>(atStop), 12) << "the test needs archives left at STOP";
    QTest::qWait(3000);
    EXPECT_EQ(snapshot(), atStop) << "something moved while stopped";

    Button("BtnStart")->click();
    for (const std::string& archive : archives) {
        EXPECT_TRUE(WaitForState(archive, tsDone)) << archive;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return LogReports() == 12; }, 10000));
}

} // namespace
