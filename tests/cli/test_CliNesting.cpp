// Archives inside archives come apart to a fixed depth: a zip that holds
// itself, watched by the real headless watcher, settles with its last
// generation left in place, failed, and said once in the run log.
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(CliNesting, AZipThatHoldsItselfSettlesFailedAndIsLoggedOnce) {
    CliHome home;
    TempDir watched("cli-watched");
    TempDir work("cli-work");
    const std::string crafted = work / "q.zip";
    ASSERT_EQ(Shell("python3 " + ShellQuote(AUTOUNPACK_CRAFTED_ARCHIVES) + " self-holding " +
                    ShellQuote(crafted) + " && touch -d '-1 minute' " + ShellQuote(crafted) +
                    " && cp -p " + ShellQuote(crafted) + " " + ShellQuote(watched / "q.zip")),
              0);

    CliProcess cli(home.Program(), {"watch", watched.path(), "--kinds=.zip"});
    std::string last;
    std::string reason;
    // Seventeen generations, each found by the next look at the folder.
    for (int i = 0; i < 280 && last.empty(); ++i) {
        cli.WaitForLine("", seconds(1)); // reads what a second brings
        for (const std::string& line : cli.Lines()) {
            if (line.rfind("failed ", 0) == 0) {
                const auto tab = line.find('\t');
                last = line.substr(7, tab - 7);
                reason = tab == std::string::npos ? "" : line.substr(tab + 1);
            }
        }
    }
    ASSERT_FALSE(last.empty()) << "never settled";
    // Idle rounds of the worker: nothing more comes apart or is logged.
    std::this_thread::sleep_for(seconds(10));
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.Wait(seconds(60)), 0) << cli.Errors();

    const auto& lines = cli.Lines();
    const auto done = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("done ", 0) == 0;
    });
    EXPECT_EQ(done, 17) << "the archive and sixteen generations inside it";
    const auto failed = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("failed ", 0) == 0;
    });
    EXPECT_EQ(failed, 1) << "said once, not on every idle round";
    EXPECT_NE(reason.find("nested 17 deep"), std::string::npos) << reason;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(watched.path())) {
        left.push_back(entry.path().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{last});
    EXPECT_EQ(ReadTextFile(last), ReadTextFile(crafted));
    const std::string log = ReadTextFile(home / "autounpack-cli.log");
    EXPECT_EQ(Count(log, "nested"), 1) << log;
    EXPECT_EQ(Count(log, last), 1) << log;
}

} // namespace
