// Two copies of the program, each a real process, watching one folder: every
// archive comes apart exactly once.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

extern char** environ;

namespace {

pid_t StartCopy(const std::string& home, const std::string& watched) {
    // The helper is looked for beside the test's own executable, so the current folder does not
    // matter.
    const std::string program =
        (fs::read_symlink("/proc/self/exe").parent_path() / "watching_copy").string();
    std::vector<std::string> args = {program, home, watched, "240", "until-empty"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        // These pointers lead into the strings of args, which must neither change nor go away
        // before posix_spawn returns.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// Waits for the copy to end by itself; kills it when it does not.
int Finish(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The second waitpid blocks until the killed copy is gone and collects it, so no
            // process outlives the wait.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Death by a signal also gives -1, so a crash cannot pass for exit status 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Count(const std::string& text, const std::string& what) {
    int count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

TEST(TwoCopies, UnpackEveryArchiveOfOneFolderExactlyOnce) {
    const int archives = 300;
    const TempDir watched("watched");
    const TempDir work("work");
    // Zipped and dated in a separate folder and moved over before either copy starts, so both find
    // all 300 archives from the outset.
    ASSERT_EQ(Shell("cd " + ShellQuote(work.path()) + " && for i in $(seq 1 " +
                    std::to_string(archives) +
                    "); do echo a$i > a.txt; echo b$i > b.txt; zip -q -X pack$i.zip a.txt b.txt; "
                    "done && touch -d '-1 minute' *.zip && mv *.zip " +
                    ShellQuote(watched.path())),
              0);
    const TempDir homeA("copyA");
    const TempDir homeB("copyB");
    const pid_t a = StartCopy(homeA.path(), watched.path());
    const pid_t b = StartCopy(homeB.path(), watched.path());
    // One deadline for both: time spent waiting for the first copy is taken from the second one's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    EXPECT_EQ(Finish(a, deadline), 0);
    EXPECT_EQ(Finish(b, deadline), 0);

    std::set<std::string> expected;
    for (int i = 1; i <= archives; ++i) {
        expected.insert("pack" + std::to_string(i) + "_a.txt");
        expected.insert("pack" + std::to_string(i) + "_b.txt");
    }
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(watched.path())) {
        found.insert(entry.path().filename().string());
    }
    // Compares all 600 names exactly, and hidden names count too, so any leftover fails the test.
    EXPECT_EQ(found, expected) << "each file once, no counter names, no archive left";
    // Samples the content of nine archives: 1, 38, 75 and so on up to 297.
    for (int i = 1; i <= archives; i += 37) {
        EXPECT_EQ(ReadTextFile(watched / ("pack" + std::to_string(i) + "_b.txt")),
                  "b" + std::to_string(i) + "\n");
    }
    const std::string logA = ReadTextFile(homeA / "autounpack.log");
    const std::string logB = ReadTextFile(homeB / "autounpack.log");
    // Leaving out the first letter matches both "Error" and "error".
    EXPECT_EQ(logA.find("rror"), std::string::npos) << logA.substr(0, 2000);
    EXPECT_EQ(logB.find("rror"), std::string::npos) << logB.substr(0, 2000);
    // The copies may share the work in any proportion, say 180 and 120, but an archive reported by
    // both would make the sum 301.
    EXPECT_EQ(Count(logA, " OUTPUT:\r\n") + Count(logB, " OUTPUT:\r\n"), archives)
        << "one report per archive";
}

} // namespace
