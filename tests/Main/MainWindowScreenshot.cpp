// Draws the main window with entries in every state and saves it as a PNG:
//   main_window_screenshot <output.png>
// Settings are read from and written to a scratch folder, never beside the
// program.
#include "Main/MainForm.h"
#include "Main/TargetList.h"
#include "platform/SystemPaths.h"

#include <QApplication>
#include <QListView>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);

    // mkdtemp replaces the six X in the string's own buffer, so scratch holds the real folder name
    // afterwards.
    std::string scratch = std::filesystem::temp_directory_path() / "au-screenshot-XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr) {
        return 1;
    }
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the window reads it.
    std::ofstream(scratch + "/autounpack.ini")
        << "[MainForm]\nLblTargetDirPath=/home/user/Downloads\n"
           "MenuZip=1\nMenuLzh=1\nMenuCab=0\n";
    // Must precede the window's construction, since the settings path follows from the executable
    // path.
    platform::OverrideExecutablePathForTesting(scratch + "/autounpack");

    auto form = std::make_unique<TMainForm>();
    const std::pair<const char*, TargetState> entries[] = {
        {"photos-2024.zip", tsDone},
        {"manual.lzh", tsDone},
        {"broken-download.zip", tsFailed},
        {"drivers-and-tools-for-the-old-printer-in-the-second-floor-office.zip", tsExtracting},
        {"fonts.lzh", tsWaiting},
        {"スキャン画像.zip", tsWaiting},
    };
    for (const auto& [name, state] : entries) {
        form->Targets().Append(std::string("/home/user/Downloads/") + name, state);
    }
    auto* view = form->findChild<QListView*>("LboxTargetFile");
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) {
        std::fprintf(stderr, "the window was not shown\n");
    }
    view->setFocus();
    // Rows count from 0, so this selects broken-download.zip, the failed entry.
    view->setCurrentIndex(view->model()->index(2, 0));
    // Runs the event loop for a while, so that pending repaints are done before the picture is
    // taken.
    QTest::qWait(200);

    const bool saved = form->grab().save(QString::fromLocal8Bit(argv[1]));
    // Destroying the window writes its settings, so this comes before the path override is lifted
    // and the folder removed.
    form.reset();
    platform::OverrideExecutablePathForTesting("");
    std::filesystem::remove_all(scratch);
    return saved ? 0 : 1;
}
