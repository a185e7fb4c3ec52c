// One scan tick of the main window over a folder of 10,000 files, 5,000 of
// them archives of a checked kind, against a bare listing of the same folder
// (`ls -f` to /dev/null) in the same run.
//   scan_bench [folder-parent]
#include "Main/MainForm.h"
#include "Main/TargetList.h"
#include "platform/SystemPaths.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Fills a private work folder with empty files, half of them .zip, and writes an ini file beside
// the path it gives out as the executable's. Only then does it construct the form, whose scan tick
// it calls directly rather than waiting for a timer. The tick that fills the list is timed once,
// then later ticks and a spawned ls are each timed repeatedly and reduced to medians. The exit
// status tells whether the list held every .zip file, not whether the goal was met.
extern char** environ;

namespace {

constexpr int kFiles = 10000;
constexpr int kRuns = 15;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Takes a copy, so sorting leaves the caller's order alone. It needs at least one value; 15 runs
// give index 7, the eighth smallest.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double TimeOnce(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return Milliseconds(Clock::now() - start);
}

double MedianTime(const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        times.push_back(TimeOnce(run));
    }
    return Median(times);
}

// `ls -f folder > /dev/null`, started directly (no shell in between).
void ListBare(const std::string& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The redirection happens in the child alone, so this process keeps its own standard output
    // for the results.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"ls", "-f", folder.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "ls", &actions, nullptr, const_cast<char**>(argv), environ) == 0) {
        int status = 0;
        // Waiting makes the measured time cover the whole life of ls, its start and exit included,
        // and leaves no zombie behind.
        waitpid(child, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

} // namespace

int main(int argc, char* argv[]) {
    // Must precede the QApplication, which picks its platform plugin when constructed. A value
    // already set wins, so the run can still be made on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);

    std::string work =
        (argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path()) / "au-scan-XXXXXX";
    // mkdtemp replaces the six X in place, so the string must be writable and end with them; from
    // here on, work holds the real name.
    if (mkdtemp(work.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = work + "/in";
    fs::create_directory(folder);
    for (int i = 0; i < kFiles; ++i) {
        // Even numbers from 0 to 9998 become .zip, which makes exactly 5,000.
        const char* extension = i % 2 == 0 ? ".zip" : ".txt";
        std::ofstream(folder + "/file-" + std::to_string(i) + extension);
    }
    platform::OverrideExecutablePathForTesting(work + "/autounpack");
    {
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before the form is constructed.
        std::ofstream(work + "/autounpack.ini")
            << "[MainForm]\nLblTargetDirPath=" << folder << "\nMenuZip=1\nMenuCab=1\n";
    }

    auto form = std::make_unique<TMainForm>();
    form->show();
    QCoreApplication::processEvents();

    ListBare(folder); // warm the directory cache for both sides
    // Timed once because only this tick meets an empty list; repeating it would measure the steady
    // case instead.
    const double firstTick = TimeOnce([&] { form->TimFindFilesTimer(); });
    const int listed = form->Targets().Count();
    QCoreApplication::processEvents();
    const double steadyTick = MedianTime([&] { form->TimFindFilesTimer(); });
    const double bareListing = MedianTime([&] { ListBare(folder); });

    std::printf("folder: %d files, %d of them .zip; listed after the first tick: %d\n", kFiles,
                kFiles / 2, listed);
    std::printf("bare listing (ls -f > /dev/null), median of %d: %8.2f ms\n", kRuns, bareListing);
    std::printf("first tick (all appended):                  %8.2f ms  ratio %5.2f\n", firstTick,
                firstTick / bareListing);
    std::printf("steady tick (all listed), median of %d:     %8.2f ms  ratio %5.2f (goal <= 3)\n",
                kRuns, steadyTick, steadyTick / bareListing);

    // Left to the end of main, the form would be destroyed only after its work folder was gone and
    // the path override cleared.
    form.reset();
    platform::OverrideExecutablePathForTesting("");
    fs::remove_all(work);
    return listed == kFiles / 2 ? 0 : 1;
}
