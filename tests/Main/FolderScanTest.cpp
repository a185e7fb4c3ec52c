/*
 * Checks which files of the watched folder end up in the form's target list when the scan timer
 * ticks. The tests put files in place and call TimFindFilesTimer once for each look, except for
 * one that starts the form and lets the timer do it. The list is also the memory of the scan: a
 * path in it is not added again, and it stays there when its file is gone.
 */
#include "MainFormFixture.h"

#include <QTest>
#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

class FolderScanTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        fs::create_directory(Folder());
        TargetLine()->setText(QString::fromStdString(Folder()));
    }

    std::string Folder() const { return dir / "in"; }
    // name may contain folders, as in sub/x.zip; the tests rely on WriteTextFile to create them.
    void Touch(const std::string& name) { WriteTextFile(Folder() + "/" + name, "x"); }

    // The listed paths' file names, in list order.
    std::vector<std::string> Listed() {
        std::vector<std::string> names;
        for (int i = 0; i < Form().Targets().Count(); ++i) {
            const std::string& path = Form().Targets().Path(i);
            // These checks run for every caller, so Listed suits only tests whose caption is
            // Folder() and whose entries are all waiting.
            EXPECT_EQ(path.rfind(Folder() + "/", 0), 0u) << path;
            EXPECT_EQ(Form().Targets().State(i), tsWaiting) << path;
            names.push_back(path.substr(Folder().size() + 1));
        }
        return names;
    }
    // For files found in the same look, whose order is up to the file system.
    std::vector<std::string> ListedSorted() {
        auto names = Listed();
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FolderScanTest, TakesFilesOfTheCheckedKindsLyingDirectlyInTheFolder) {
    // The middle switch is lzh, so d.lzh is left out below.
    SetKinds(true, false, true);
    // The match is looser than equality with a kind: f.zi and name.zip; are taken, a.zip.txt and g
    // are not. The folders e.zip and empty.cab have fitting names but are no files.
    for (const char* name : {"b.CAB", "c.zip", "d.lzh", ".h.zip", "f.zi", "g", "e.zip/y.zip",
                             "sub/x.zip", "sub/deeper/z.cab", "a.zip.txt", "name.zip;"}) {
        Touch(name);
    }
    fs::create_directory(Folder() + "/empty.cab");

    Form().TimFindFilesTimer();
    EXPECT_EQ(ListedSorted(),
              (std::vector<std::string>{".h.zip", "b.CAB", "c.zip", "f.zi", "name.zip;"}));
}

TEST_F(FolderScanTest, PathIsTheFolderCaptionWithOneSlashBeforeTheName) {
    Touch("c.zip");
    TargetLine()->setText(QString::fromStdString(Folder() + "/"));
    Form().TimFindFilesTimer();
    ASSERT_EQ(Form().Targets().Count(), 1);
    EXPECT_EQ(Form().Targets().Path(0), Folder() + "/c.zip");
}

TEST_F(FolderScanTest, AccessKeyMarkersInTheKindsCaptionDoNotStopAMatch) {
    // An ampersand marks the access key in a menu text and is no part of the extension.
    Action("MenuLzh")->setText(".&lzh");
    SetKinds(false, true, false);
    Touch("a.LZH");
    Form().TimFindFilesTimer();
    EXPECT_EQ(Listed(), std::vector<std::string>{"a.LZH"});
}

TEST_F(FolderScanTest, NoKindCheckedListsNothing) {
    SetKinds(false, false, false);
    Touch("a.zip");
    Form().TimFindFilesTimer();
    EXPECT_EQ(Form().Targets().Count(), 0);
}

TEST_F(FolderScanTest, AListedPathIsNeverAppendedAgainButAnotherCaseIsAnotherArchive) {
    Touch("a.zip");
    Form().TimFindFilesTimer();
    ASSERT_EQ(Form().Targets().Count(), 1);
    // tsWaiting comes last, because ListedSorted below expects the entry to be waiting again.
    for (TargetState state : {tsDone, tsFailed, tsExtracting, tsWaiting}) {
        Form().Targets().SetState(0, state);
        Form().TimFindFilesTimer();
        EXPECT_EQ(Form().Targets().Count(), 1) << int(state);
    }
    // The kind is matched without regard to case but the path is compared exactly, so this is a
    // second entry. The test needs a file system that keeps the two names apart.
    Touch("A.ZIP");
    Form().TimFindFilesTimer();
    EXPECT_EQ(ListedSorted(), (std::vector<std::string>{"A.ZIP", "a.zip"}));
}

TEST_F(FolderScanTest, ATickAppendsEveryNewArchiveInFileSystemOrder) {
    for (int i = 0; i < 10; ++i) {
        Touch("archive" + std::to_string(i) + ".zip");
    }
    // The expected order is read from the folder itself, which does not change between this pass
    // and the scan.
    std::vector<std::string> fileSystemOrder;
    for (const auto& entry : fs::directory_iterator(Folder())) {
        fileSystemOrder.push_back(entry.path().filename().string());
    }
    Form().TimFindFilesTimer();
    EXPECT_EQ(Listed(), fileSystemOrder);
}

TEST_F(FolderScanTest, AFolderThatVanishesIsScannedAgainWhenItReturns) {
    Touch("a.zip");
    Form().TimFindFilesTimer();
    fs::remove_all(Folder());

    Form().TimFindFilesTimer();
    EXPECT_EQ(Form().Targets().Count(), 1);
    // If a missing folder stopped the timer, its return would go unnoticed.
    EXPECT_TRUE(ScanTimer()->isActive());
    EXPECT_EQ(ScanTimer()->interval(), 1000);

    // This creates the folder again. a.zip no longer exists on disk but keeps its place in the
    // list, ahead of b.zip.
    Touch("b.zip");
    Form().TimFindFilesTimer();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.zip", "b.zip"}));
}

TEST_F(FolderScanTest, AFileInPlaceOfTheFolderIsNoFolder) {
    fs::remove_all(Folder());
    WriteTextFile(Folder(), "not a folder");
    Form().TimFindFilesTimer();
    EXPECT_EQ(Form().Targets().Count(), 0);
    EXPECT_TRUE(ScanTimer()->isActive());
}

TEST_F(FolderScanTest, TheTimerDrivesTheScanOnceStarted) {
    Touch("a.zip");
    Button("BtnStart")->click();
    // qWaitFor runs the event loop, without which the timer could not fire.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form().Targets().Count() == 1; }, 30000));
    Touch("b.zip");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form().Targets().Count() == 2; }, 30000));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.zip", "b.zip"}));
}

// A folder picker returns a linked folder as it is; what lies inside is still
// taken only directly, and a link inside is never entered.
TEST_F(FolderScanTest, AWatchedFolderThatIsALinkToAFolderIsScanned) {
    Touch("a.zip");
    WriteTextFile(dir / "elsewhere/inner.zip", "x");
    fs::create_directory_symlink(dir / "elsewhere", Folder() + "/linked");
    fs::create_directory_symlink(Folder(), dir / "watched");
    fs::create_directory_symlink(dir / "missing", dir / "dangling");
    fs::create_symlink(Folder() + "/a.zip", dir / "file-link");

    // The order matters, as the list is not cleared between cases: the two that find nothing come
    // first, and the last must arrive at the path already listed, with no second slash.
    const struct {
        std::string caption;
        std::vector<std::string> expected;
    } cases[] = {
        {dir / "dangling", {}},
        {dir / "file-link", {}},
        {dir / "watched", {dir / "watched/a.zip"}},
        {dir / "watched/", {dir / "watched/a.zip"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        TargetLine()->setText(QString::fromStdString(c.caption));
        Form().TimFindFilesTimer();
        // Listed() does not fit here, since these paths begin with the link's name and not with
        // Folder().
        std::vector<std::string> listed;
        for (int i = 0; i < Form().Targets().Count(); ++i) {
            listed.push_back(Form().Targets().Path(i));
        }
        EXPECT_EQ(listed, c.expected);
        EXPECT_TRUE(ScanTimer()->isActive());
    }
}

// A look at a folder that did not change since it was last listed may skip
// the listing; a name added or renamed, and an entry that left the list, are
// still taken at the next look. Each case starts from a folder left alone
// long enough for the skip to apply.
TEST_F(FolderScanTest, ASettledFolderStillShowsEveryChangeAtTheNextLook) {
    Touch("a.zip");
    // After the pause, the first look can list the folder and the second then meets it unchanged,
    // so each step below starts from a look that may have been skipped.
    const auto settledLook = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        Form().TimFindFilesTimer();
        Form().TimFindFilesTimer();
    };
    settledLook();
    Touch("b.zip");
    Form().TimFindFilesTimer();
    EXPECT_EQ(ListedSorted(), (std::vector<std::string>{"a.zip", "b.zip"}));

    settledLook();
    // Removing an entry changes nothing in the folder, so an unchanged folder alone is no reason
    // to skip: a.zip has to be listed again.
    Form().Targets().Delete(Form().Targets().IndexOfPath(Folder() + "/a.zip"));
    Form().TimFindFilesTimer();
    EXPECT_EQ(ListedSorted(), (std::vector<std::string>{"a.zip", "b.zip"}));

    settledLook();
    // The new name is a new path, while the entry for b.zip stays although its file is gone, which
    // makes three.
    fs::rename(Folder() + "/b.zip", Folder() + "/c.zip");
    Form().TimFindFilesTimer();
    EXPECT_EQ(ListedSorted(), (std::vector<std::string>{"a.zip", "b.zip", "c.zip"}));
}
