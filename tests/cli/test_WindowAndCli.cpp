// The window and the headless watcher watching one folder at once: each
// archive comes apart once, into one set of files.
#include "../Main/MainFormFixture.h"
#include "CliProcess.h"

#include <QTest>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

using WindowAndCli = WorkingMainFormTest;

// The archive lock keeps the two from unpacking one archive twice.
TEST_F(WindowAndCli, EachArchiveComesApartOnce) {
    const TempDir work("work");
    const TempDir watched("watched");
    constexpr int kArchives = 12;
    for (int i = 0; i < 20; ++i) {
        WriteTextFile(work / ("doc/f" + std::to_string(i)), std::string(200000, 'a' + i));
    }
    std::set<std::string> expected;
    for (int i = 0; i < kArchives; ++i) {
        const std::string name = "a" + std::to_string(i);
        MakeArchive(work.path(), "zip -qr", "doc", watched / (name + ".zip"));
        for (int f = 0; f < 20; ++f) {
            expected.insert(watched / (name + "_doc_f" + std::to_string(f)));
        }
    }

    // Both start watching at the same moment, so both look at the same archives.
    const CliHome home;
    CliProcess cli(home.Program(), {"watch", watched.path()});
    TargetLine()->setText(QString::fromStdString(watched.path()));
    Form().show();
    Button("BtnStart")->click();

    const auto unpacked = [&] {
        for (const auto& entry : fs::directory_iterator(watched.path())) {
            if (entry.path().extension() == ".zip") {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(unpacked, 120000));
    // The window has told every archive it unpacked; the watcher tells the
    // rest before it ends.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const TTargetList& targets = Form().Targets();
            for (int i = 0; i < targets.Count(); ++i) {
                if (targets.State(i) == tsExtracting) {
                    return false;
                }
            }
            return true;
        },
        120000));
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.Wait(std::chrono::seconds(60)), 0) << cli.Errors();
    int doneInWindow = 0;
    for (int i = 0; i < Form().Targets().Count(); ++i) {
        doneInWindow += Form().Targets().State(i) == tsDone;
    }
    CloseForm();

    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(watched.path())) {
        found.insert(entry.path().string());
    }
    std::vector<std::string> surplus;
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(),
                        std::back_inserter(surplus));
    std::vector<std::string> missing;
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(),
                        std::back_inserter(missing));
    // Counter names here mean an archive came apart twice.
    EXPECT_TRUE(surplus.empty()) << surplus.size() << " surplus, the first " << surplus.front();
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first " << missing.front();
    // Every archive was reported done by one of the two.
    int doneLines = 0;
    for (const std::string& line : cli.Lines()) {
        doneLines += line.rfind("done ", 0) == 0;
    }
    EXPECT_EQ(doneLines + doneInWindow, kArchives);
}

} // namespace
