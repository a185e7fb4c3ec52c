// One running copy of the program, for tests that need several at once: the
// real window offscreen, its settings file written beforehand as a user's
// would be, then the start button pressed. It closes its window (finishing
// the pass under way) when the watched folder has held no archive for a
// moment, or when the time limit is reached; then it prints the processor
// time it and its archiver helpers used.
// Usage: watching_copy <home> <watched folder> <limit seconds> [until-empty]
#include "Main/MainForm.h"
#include "Main/TargetList.h"
#include "platform/SystemPaths.h"
#include "platform/qt/UiHandOffBinding.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

bool HoldsArchives(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        if (name[0] != '.' && (ext == ".zip" || ext == ".lzh" || ext == ".cab")) {
            return true;
        }
    }
    return false;
}

bool AllSettled(TTargetList& targets) {
    for (int i = 0; i < targets.Count(); ++i) {
        if (targets.State(i) == tsWaiting || targets.State(i) == tsExtracting) {
            return false;
        }
    }
    return true;
}

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <home> <watched folder> <limit seconds> [until-empty]\n",
                     argv[0]);
        return 2;
    }
    const std::string home = argv[1];
    const std::string watched = argv[2];
    const int limitSeconds = std::stoi(argv[3]);
    const bool untilEmpty = argc > 4 && std::string(argv[4]) == "until-empty";
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    platform::OverrideExecutablePathForTesting(home + "/autounpack");
    std::ofstream(home + "/autounpack.ini")
        << "[MainForm]\nLblTargetDirPath=" << watched << "\nMenuZip=1\nMenuLzh=1\nMenuCab=1\n";
    BindUiHandOffToEventLoop();
    auto form = std::make_unique<TMainForm>();
    form->show();
    form->findChild<QPushButton*>("BtnStart")->click();

    const auto start = std::chrono::steady_clock::now();
    auto emptySince = start;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        if (!untilEmpty || HoldsArchives(watched) || !AllSettled(form->Targets())) {
            emptySince = now;
        }
        if (now - emptySince > std::chrono::seconds(2) ||
            now - start > std::chrono::seconds(limitSeconds)) {
            QCoreApplication::quit();
        }
    });
    poll.start(100);
    QApplication::exec();

    form.reset(); // finishes the pass under way
    UnbindUiHandOff();
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("cpu seconds: program %.2f, helpers %.2f\n",
                Seconds(self.ru_utime) + Seconds(self.ru_stime),
                Seconds(children.ru_utime) + Seconds(children.ru_stime));
    return 0;
}
