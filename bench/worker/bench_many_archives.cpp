// Many small archives dropped at once into a watched folder (zip, lzh and cab
// mixed), against the plainest script a user would write for the same job:
//   for a in *.zip; do mkdir -p out/${a%.zip} && bsdtar -xf $a -C out/${a%.zip} && rm $a; done
// (likewise for lzh and cab). Timed from the drop until the last archive is
// gone: the headless watcher (a process of its own) and the main window (in
// this process, offscreen). The window's list pauses twice for 10 ms per
// archive so that each state can be seen; its ratio is also given against the
// loop plus those pauses.
// Usage: bench_many_archives [work folder] [archives per kind]   (default 400)
#include "BenchFixtures.h"
#include "BenchTiming.h"
#include "Main/MainForm.h"
#include "Main/TargetList.h"
#include "platform/SystemPaths.h"
#include "platform/qt/UiHandOffBinding.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kKinds[] = {"zip", "lzh", "cab"};
// Distinct archives made per kind; the rest are copies under other names.
constexpr int kDistinct = 8;
// The window's two list pauses per archive.
constexpr double kListPauses = 0.020;

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string Quote(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Three small text files per archive, different in every distinct archive.
void MakeDistinct(const fs::path& sources, const fs::path& made) {
    fs::create_directories(made);
    for (int i = 0; i < kDistinct; ++i) {
        const fs::path source = sources / std::to_string(i);
        fs::create_directories(source / "docs");
        for (int f = 0; f < 3; ++f) {
            std::ofstream out(source /
                              (f == 2 ? "docs/notes.txt" : "file" + std::to_string(f) + ".txt"));
            for (int line = 0; line < 20 + 30 * f + i; ++line) {
                out << "archive " << i << " file " << f << " line " << line
                    << ": some words to compress\n";
            }
        }
        const std::string cd = "cd " + Quote(source) + " && ";
        Run(cd + "zip -q -X -r " + Quote(made / (std::to_string(i) + ".zip")) + " .");
        Run(cd + "jlha aq " + Quote(made / (std::to_string(i) + ".lzh")) +
            " file0.txt file1.txt docs/notes.txt >/dev/null");
        Run(cd + "gcab -c -z " + Quote(made / (std::to_string(i) + ".cab")) +
            " file0.txt file1.txt docs/notes.txt");
    }
}

// A folder holding perKind archives of every kind, dated back so that they
// count as settled; made beside the folder it will be dropped into.
void Stage(const fs::path& made, const fs::path& staging, int perKind) {
    fs::remove_all(staging);
    fs::create_directories(staging);
    const auto past = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    for (const char* kind : kKinds) {
        for (int n = 0; n < perKind; ++n) {
            const fs::path copy = staging / ("pack" + std::to_string(n) + "-" + kind + "." + kind);
            fs::copy_file(made / (std::to_string(n % kDistinct) + "." + kind), copy);
            fs::last_write_time(copy, past);
        }
    }
}

// Moves every staged archive into the folder (one rename each).
void Drop(const fs::path& staging, const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(staging)) {
        fs::rename(entry.path(), folder / entry.path().filename());
    }
}

int ArchivesLeft(const fs::path& folder) {
    int left = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        left += ext == ".zip" || ext == ".lzh" || ext == ".cab";
    }
    return left;
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double TimeBsdtarLoop(const fs::path& made, const fs::path& work, int perKind) {
    const fs::path folder = work / "loop";
    fs::remove_all(folder);
    fs::create_directories(folder);
    Stage(made, work / "staging", perKind);
    Drop(work / "staging", folder);
    const auto start = Clock::now();
    std::string script = "cd " + Quote(folder) + " && ";
    for (const char* kind : kKinds) {
        const std::string k = kind;
        script += "for a in *." + k + "; do mkdir -p out/${a%." + k +
                  "} && bsdtar -xf $a -C out/${a%." + k + "} && rm $a; done && ";
    }
    script += "true";
    Run(script);
    const double took = Seconds(start);
    fs::remove_all(folder);
    return took;
}

double TimeHeadless(const fs::path& made, const fs::path& work, int perKind,
                    const std::string& program) {
    const fs::path folder = work / "headless";
    fs::remove_all(folder);
    fs::create_directories(folder);
    Stage(made, work / "staging", perKind);
    const pid_t pid =
        SpawnQuietly({program, "watch", folder.string(), "--kinds", ".zip,.lzh,.cab"});
    if (pid < 0) {
        return -1;
    }
    // Watching has begun: the first look comes two seconds after the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const auto start = Clock::now();
    Drop(work / "staging", folder);
    double took = -1;
    while (Seconds(start) < 600) {
        if (ArchivesLeft(folder) == 0) {
            took = Seconds(start);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    fs::remove_all(folder);
    return took;
}

double TimeWindow(const fs::path& made, const fs::path& work, int perKind) {
    const fs::path home = work / "window-home";
    const fs::path folder = work / "window";
    fs::remove_all(home);
    fs::remove_all(folder);
    fs::create_directories(home);
    fs::create_directories(folder);
    Stage(made, work / "staging", perKind);
    platform::OverrideExecutablePathForTesting((home / "autounpack").string());
    BindUiHandOffToEventLoop();
    double took = -1;
    {
        TMainForm form;
        form.findChild<QLabel*>("LblTargetDirPath")
            ->setText(QString::fromStdString(folder.string()));
        for (const char* name : {"MenuLzh", "MenuCab"}) {
            auto* kind = form.findChild<QAction*>(name);
            if (!kind->isChecked()) {
                kind->trigger();
            }
        }
        form.show();
        form.findChild<QPushButton*>("BtnStart")->click();
        QTest::qWait(2500);
        const auto start = Clock::now();
        Drop(work / "staging", folder);
        const int total = perKind * 3;
        // A real event loop, as the program runs in: QTest::qWaitFor sleeps
        // 10 ms between its looks, and every hand-off to the window would
        // wait out that sleep.
        bool done = false;
        QEventLoop loop;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            int finished = 0;
            for (int i = 0; i < form.Targets().Count(); ++i) {
                finished += form.Targets().State(i) == tsDone;
            }
            if (finished == total) {
                done = true;
                loop.quit();
            }
        });
        look.start(20);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
        if (done) {
            took = Seconds(start);
        }
        form.findChild<QPushButton*>("BtnStop")->click();
    }
    UnbindUiHandOff();
    platform::OverrideExecutablePathForTesting("");
    fs::remove_all(home);
    fs::remove_all(folder);
    return took;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    const fs::path work = fs::path(BenchWorkFolder(argc, argv)) / "many-archives";
    const int perKind = argc > 2 ? std::atoi(argv[2]) : 400;
    const std::string program =
        (fs::read_symlink("/proc/self/exe").parent_path() / "autounpack-cli").string();
    const fs::path made = work / "made";
    if (!fs::exists(made / (std::to_string(kDistinct - 1) + ".cab"))) {
        MakeDistinct(work / "sources", made);
    }
    const int total = perKind * 3;
    std::printf("%d small archives (zip, lzh and cab alike), dropped at once (work folder %s)\n",
                total, work.c_str());
    std::fflush(stdout);

    // Each side's best of two rounds, taken in turns: this machine's speed
    // drifts by a fifth from one minute to the next.
    double loop = 1e9;
    double headless = 1e9;
    double window = 1e9;
    for (int round = 1; round <= 2; ++round) {
        const double loopNow = TimeBsdtarLoop(made, work, perKind);
        const double headlessNow = TimeHeadless(made, work, perKind, program);
        const double windowNow = TimeWindow(made, work, perKind);
        if (headlessNow < 0 || windowNow < 0) {
            return 1;
        }
        std::printf("round %d: loop %.2f s, headless %.2f s, window %.2f s\n", round, loopNow,
                    headlessNow, windowNow);
        std::fflush(stdout);
        loop = std::min(loop, loopNow);
        headless = std::min(headless, headlessNow);
        window = std::min(window, windowNow);
    }
    std::printf("%-44s %8.2f s\n", "bsdtar loop", loop);
    std::printf("%-44s %8.2f s  %5.2fx the loop\n", "headless watcher", headless, headless / loop);
    const double paced = loop + total * kListPauses;
    std::printf("%-44s %8.2f s  %5.2fx the loop, %5.2fx the loop plus 2 x 10 ms an archive\n",
                "window", window, window / loop, window / paced);
    fs::remove_all(work / "staging");
    return 0;
}
