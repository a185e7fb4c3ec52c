// Two copies of autounpack-cli watching one folder while cabinet sets are
// copied in part by part, in no order: each set comes apart exactly once.
#include "CabinetSetWriter.h"
#include "CliProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

TEST(CliCabinetSet, TwoCopiesWatchingUnpackEverySetOnceWhateverOrderItsPartsCome) {
    // The parts are written in the work folder and renamed into the watched one, so neither copy
    // meets a half-written part.
    const TempDir watched("cli-watched");
    const TempDir work("cli-work");
    // Separate homes give each copy its own log, so the reports can be added up at the end.
    CliHome first;
    CliHome second;
    const std::vector<CabinetSetFile> files = {
        {"readme.txt", std::string(9000, 'r')},
        {"data\\big.bin", std::string(100000, 'b')},
        {"data\\tail.txt", std::string(30000, 't')},
    };
    std::map<std::string, std::string> expected;
    for (const char* set : {"a", "b", "c"}) {
        std::vector<std::string> parts;
        for (int i = 1; i <= 3; ++i) {
            parts.push_back(work / (set + std::to_string(i) + ".cab"));
        }
        WriteCabinetSet(parts, files);
        for (const CabinetSetFile& file : files) {
            std::string name = file.name;
            std::replace(name.begin(), name.end(), '\\', '_');
            // Set "a" with data\big.bin is expected as "a1_data_big.bin": the name of the set's
            // first part, then the path with its backslashes turned into underscores.
            expected[std::string(set) + "1_" + name] = file.content;
        }
    }

    CliProcess one(first.Program(), {"watch", watched.path(), "--kinds=.cab"});
    CliProcess two(second.Program(), {"watch", watched.path(), "--kinds=.cab"});
    // Set a starts with its last part and set b gets its first part only at the eighth step. The
    // sets become complete at steps seven, eight and nine.
    for (const char* part : {"a3", "b2", "c1", "a1", "b3", "c3", "a2", "b1", "c2"}) {
        fs::rename(work / (std::string(part) + ".cab"), watched / (std::string(part) + ".cab"));
        // The pause gives both copies time to meet sets that are still incomplete.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    std::set<std::string> names;
    for (const auto& [name, content] : expected) {
        names.insert(name);
    }
    const auto deadline = std::chrono::steady_clock::now() + seconds(90);
    // The names must match exactly, so the wait also covers the removal of the parts. Running out
    // of time is not judged here but by the checks below.
    while (NamesIn(watched.path()) != names && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Both are told to stop before either is waited for. Status 0 shows an orderly end, as a
    // process killed by the signal would give -1.
    one.Signal(SIGTERM);
    two.Signal(SIGTERM);
    EXPECT_EQ(one.Wait(seconds(60)), 0) << one.Errors();
    EXPECT_EQ(two.Wait(seconds(60)), 0) << two.Errors();

    EXPECT_EQ(NamesIn(watched.path()), names) << "a set unpacked twice, or a part left";
    for (const auto& [name, content] : expected) {
        // Compared as a plain truth, so a failure does not print up to 100,000 characters.
        EXPECT_TRUE(ReadTextFile(watched / name) == content) << name << " is not whole";
    }
    // Which copy takes which set is left open; only the sum is fixed.
    EXPECT_EQ(first.LogReports() + second.LogReports(), 3) << "each set unpacked once";
}

} // namespace
