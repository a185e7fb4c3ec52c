// The program's cost while it waits: processor time over a stretch of
// watching a folder where nothing happens, for the headless watcher (a
// process of its own) and the main window (in this process, offscreen), both
// over the same stretch, first with an empty folder, then with 10,000 files
// of other kinds in it (what unpacking leaves behind). Goals: 0.05 % and
// 0.5 % of one core. Then resident memory with 10,000 entries in the list.
// Usage: bench_idle [seconds]   (default 60)
#include "BenchTiming.h"
#include "Main/MainForm.h"
#include "Main/TargetList.h"
#include "platform/SystemPaths.h"
#include "platform/qt/UiHandOffBinding.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system time of another process so far.
double CpuSecondsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14 || number == 15) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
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

pid_t StartHeadless(const fs::path& folder) {
    const std::string program =
        (fs::read_symlink("/proc/self/exe").parent_path() / "autounpack-cli").string();
    return SpawnQuietly({program, "watch", folder.string(), "--kinds", ".zip,.lzh,.cab"});
}

void StopHeadless(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

void FillWithFiles(const fs::path& folder, int count) {
    for (int i = 0; i < count; ++i) {
        std::ofstream(folder / ("unpacked-file-with-a-typical-name-" + std::to_string(i) + ".txt"))
            << "x";
    }
}

// Both watch their folder for the same stretch; prints their shares of a core.
void MeasureIdle(const char* what, double goal, int seconds, TMainForm& form,
                 const fs::path& headlessFolder) {
    const pid_t headless = StartHeadless(headlessFolder);
    form.findChild<QPushButton*>("BtnStart")->click();
    QTest::qWait(4000); // the first looks, the worker's first pass and its first rest

    const double ownBefore = CpuSeconds();
    const double headlessBefore = CpuSecondsOf(headless);
    // Not QTest::qWait, which wakes every 10 ms of its own.
    QEventLoop idle;
    QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double window = CpuSeconds() - ownBefore;
    const double headlessCpu = CpuSecondsOf(headless) - headlessBefore;
    form.findChild<QPushButton*>("BtnStop")->click();
    StopHeadless(headless);

    const double headlessShare = 100.0 * headlessCpu / seconds;
    const double windowShare = 100.0 * window / seconds;
    std::printf("%-28s headless %6.3f %% of a core (%.2fx the goal), window %6.3f %% (%.2fx)\n",
                what, headlessShare, headlessShare / goal, windowShare, windowShare / goal);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 60;
    const fs::path home = fs::temp_directory_path() / "autounpack-bench-idle";
    fs::remove_all(home);
    fs::create_directories(home / "watched");
    fs::create_directories(home / "headless");
    platform::OverrideExecutablePathForTesting((home / "autounpack").string());
    BindUiHandOffToEventLoop();
    {
        TMainForm form;
        form.findChild<QLabel*>("LblTargetDirPath")
            ->setText(QString::fromStdString((home / "watched").string()));
        form.show();
        std::printf("processor time over %d s of watching, goal in brackets\n", seconds);
        MeasureIdle("empty folder (0.05 %)", 0.05, seconds, form, home / "headless");
        const long emptyKiB = ResidentKiB();

        FillWithFiles(home / "watched", 10000);
        FillWithFiles(home / "headless", 10000);
        MeasureIdle("10,000 other files (0.5 %)", 0.5, seconds, form, home / "headless");

        // Names the scan takes but no archiver handles: they stay listed as
        // failed without any unpacking, so the list itself is measured.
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
