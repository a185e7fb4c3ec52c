// The program as a user starts and ends it: a copy of the built executable in
// a folder of the test's own, so that its settings file lands there too.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

extern char** environ;

namespace {

fs::path BinFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// True once the program's main thread blocks SIGTERM, which it does first of all.
bool TakesSignalsItself(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0) {
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
        }
    }
    return false;
}

// A copy of the program, started with the given arguments and offscreen.
class ProgramRun {
public:
    ProgramRun(const TempDir& home, const std::vector<std::string>& arguments)
        : program_(home / "autounpack") {
        fs::copy_file(BinFolder() / "autounpack", program_);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<char*> argv{program_.data()};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        started_ =
            posix_spawn(&pid_, program_.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
    }
    ~ProgramRun() {
        if (started_ && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    const std::string& Program() const { return program_; }

    bool WaitUntilItTakesSignals() {
        while (started_ && !TakesSignalsItself(pid_) && Remains()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return started_ && TakesSignalsItself(pid_);
    }

    // Ends it as a user's session does; the exit status as waitpid gives it.
    int Terminate() {
        EXPECT_EQ(kill(pid_, SIGTERM), 0);
        int status = 0;
        while (!ended_ && Remains()) {
            ended_ = waitpid(pid_, &status, WNOHANG) == pid_;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(ended_) << "still running";
        return status;
    }

private:
    bool Remains() const { return std::chrono::steady_clock::now() < deadline_; }

    std::string program_;
    pid_t pid_ = 0;
    bool started_ = false;
    bool ended_ = false;
    std::chrono::steady_clock::time_point deadline_ =
        std::chrono::steady_clock::now() + std::chrono::seconds(120);
};

void ExpectCleanExitWithSettings(int status, const std::string& settingsPath) {
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string settings = ReadTextFile(settingsPath);
    EXPECT_NE(settings.find("[MainForm]"), std::string::npos) << settings;
    EXPECT_NE(settings.find("MenuZip=1"), std::string::npos) << settings;
}

std::vector<std::string> FolderContent(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Program, ATerminationSignalEndsItLikeItsCloseBox) {
    const TempDir home("program");
    ProgramRun run(home, {});
    ASSERT_TRUE(run.WaitUntilItTakesSignals());
    ExpectCleanExitWithSettings(run.Terminate(), home / "autounpack.ini");
}

// An upgrade or a rebuild replaces the file under the running program; the
// settings still go to <exe>.ini, not to "<exe> (deleted).ini".
TEST(Program, SettingsFollowTheExecutableItWasStartedAs) {
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replaced" : "deleted");
        const TempDir home("program");
        ProgramRun run(home, {});
        ASSERT_TRUE(run.WaitUntilItTakesSignals());
        if (replace) {
            fs::copy_file(run.Program(), run.Program() + ".new");
            fs::rename(run.Program() + ".new", run.Program());
        } else {
            fs::remove(run.Program());
        }
        ExpectCleanExitWithSettings(run.Terminate(), home / "autounpack.ini");
        std::vector<std::string> expected{"autounpack.ini"};
        if (replace) {
            expected.insert(expected.begin(), "autounpack");
        }
        EXPECT_EQ(FolderContent(home.path()), expected);
    }
}

// A launcher passes an argument of its own, and the toolkit's options must
// not act: a style sheet named on the command line is never even opened.
TEST(Program, StartsAndIgnoresEveryArgument) {
    const TempDir home("program");
    const std::string sheet = home / "x.qss";
    WriteTextFile(sheet, "QWidget { background: red; }\n");
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, sheet.c_str(), IN_OPEN), 0);

    ProgramRun run(home, {"-reverse", "-stylesheet", sheet, "/starup"});
    ASSERT_TRUE(run.WaitUntilItTakesSignals());
    ExpectCleanExitWithSettings(run.Terminate(), home / "autounpack.ini");

    alignas(inotify_event) char events[4096];
    EXPECT_LE(read(watch, events, sizeof events), 0) << "the style sheet was opened";
    close(watch);
}

} // namespace
