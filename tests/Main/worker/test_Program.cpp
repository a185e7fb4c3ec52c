// The program as a user's session ends it: a termination signal closes it
// like its close box, so its settings are written and it exits cleanly.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

TEST(Program, ATerminationSignalEndsItLikeItsCloseBox) {
    const TempDir home("program");
    // A copy of its own, so that its settings file lands in the test's folder.
    const std::string program = home / "autounpack";
    fs::copy_file(BinFolder() / "autounpack", program);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!TakesSignalsItself(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(TakesSignalsItself(pid));
    ASSERT_EQ(kill(pid, SIGTERM), 0);

    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string settings = ReadTextFile(home / "autounpack.ini");
    EXPECT_NE(settings.find("[MainForm]"), std::string::npos);
    EXPECT_NE(settings.find("MenuZip=1"), std::string::npos);
}

} // namespace
