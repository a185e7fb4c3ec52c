// The program's cost while it waits: CPU used over a minute of watching an
// empty folder (the worker polls every millisecond), and resident memory
// with 10,000 entries in the list.
// Usage: bench_idle [seconds]   (default 60)
#include "Main/MainForm.h"
#include "Main/TargetList.h"
#include "Main/UiHandOffBinding.h"
#include "platform/SystemPaths.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 60;
    const fs::path home = fs::temp_directory_path() / "autounpack-bench-idle";
    fs::remove_all(home);
    fs::create_directories(home / "watched");
    platform::OverrideExecutablePathForTesting((home / "autounpack").string());
    BindUiHandOffToEventLoop();
    {
        TMainForm form;
        form.findChild<QLabel*>("LblTargetDirPath")
            ->setText(QString::fromStdString((home / "watched").string()));
        form.show();
        form.findChild<QPushButton*>("BtnStart")->click();
        QTest::qWait(3000); // the first scan and the worker's first pass
        const long emptyKiB = ResidentKiB();

        const double cpuBefore = CpuSeconds();
        QTest::qWait(seconds * 1000);
        const double cpu = CpuSeconds() - cpuBefore;
        std::printf("watching an empty folder for %d s: %.2f s of CPU, %.2f %% of one core\n",
                    seconds, cpu, 100.0 * cpu / seconds);

        // Names the scan takes but no archiver handles: they stay listed as
        // failed without any unpacking, so the list itself is measured.
        form.findChild<QPushButton*>("BtnStop")->click();
        for (int i = 0; i < 10000; ++i) {
            std::ofstream(home / "watched" /
                          ("archive-with-a-typical-name-" + std::to_string(i) + ".zi"));
        }
        form.findChild<QPushButton*>("BtnStart")->click();
        if (!QTest::qWaitFor([&] { return form.Targets().Count() == 10000; }, 60000)) {
            std::printf("the scan listed only %d entries\n", form.Targets().Count());
        }
        std::printf("resident memory: %ld KiB with an empty list, %ld KiB with %d entries "
                    "(%.0f bytes an entry)\n",
                    emptyKiB, ResidentKiB(), form.Targets().Count(),
                    (ResidentKiB() - emptyKiB) * 1024.0 / form.Targets().Count());
    }
    UnbindUiHandOff();
    fs::remove_all(home);
}
