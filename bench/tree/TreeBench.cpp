// Times ListFiles against `find -type f` and DeleteTree against `rm -rf` on
// identical trees of 200 folders with 100 files each, in one run.
//
//   bench_tree [parent folder] [repetitions]
//
// The parent folder defaults to the temporary folder.

#include "Utils/TreeOperations.h"

#include "platform/SystemPaths.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Builds throwaway trees in a private folder and times the project's two tree functions in this
// process against find and rm run as child processes. Listing leaves its tree intact, so one tree
// serves all rounds; deleting consumes it, so each repetition builds a new pair. The times are
// collected in seconds, and their medians are reported in milliseconds with a ratio.
extern char** environ;

namespace {

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;

// Makes 200 x 100 = 20,000 files of 8 bytes each. The results of mkdir go unchecked, but a folder
// that is missing shows up at once when the first file in it can't be opened, and that ends the
// program.
void BuildTree(const std::string& root) {
    ::mkdir(root.c_str(), 0755);
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string sub = root + "/folder-" + std::to_string(folder);
        ::mkdir(sub.c_str(), 0755);
        for (int file = 0; file < kFilesPerFolder; ++file) {
            const std::string path = sub + "/file-" + std::to_string(file) + ".txt";
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, "content\n", 8) != 8) {
                std::perror(path.c_str());
                std::exit(1);
            }
            ::close(fd);
        }
    }
}

// Runs a command with its output sent to /dev/null and waits for it.
void RunQuietly(std::vector<std::string> arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is redirected, so error messages from the command still reach the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    // The spawned program finds the end of its arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Measures elapsed time, not processor time, so that work done in a child process and waits for
// the disk count as well.
double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Needs at least one value. An even count gives the upper of the two middle values: with 4
// repetitions, index 2 is the third smallest.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Report(const char* ours, const std::vector<double>& ourTimes, const char* peer,
            const std::vector<double>& peerTimes) {
    const double mine = Median(ourTimes);
    const double theirs = Median(peerTimes);
    // The ratio is ours over the peer's, so a value below 1 means that ours was faster.
    std::printf("%-10s median %8.2f ms   %-10s median %8.2f ms   ratio %.2f\n", ours, mine * 1e3,
                peer, theirs * 1e3, mine / theirs);
}

} // namespace

int main(int argc, char** argv) {
    const std::string parent = argc > 1 ? argv[1] : platform::TempPath();
    // atoi gives 0 for text that isn't a number; raising it to 1 keeps the time lists from being
    // empty, which Median relies on.
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    std::optional<std::string> work = platform::CreatePrivateDirectory(parent, "bench-tree-");
    if (!work) {
        std::fprintf(stderr, "cannot create a folder in %s\n", parent.c_str());
        return 1;
    }
    std::printf("tree: %d folders x %d files in %s, %d repetitions\n", kFolders, kFilesPerFolder,
                work->c_str(), repetitions);

    const std::string listed = *work + "/listed";
    BuildTree(listed);
    std::vector<double> listTimes, findTimes;
    std::size_t count = 0;
    // With 7 repetitions this runs 8 rounds, from -1 to 6, and records the last 7.
    for (int i = -1; i < repetitions; ++i) { // the first round warms the caches
        // A new vector each round, so that ours pays for growing its list every time and the count
        // is that of one round.
        std::vector<std::string> list;
        double ours = Seconds([&] { ListFiles(listed, list); });
        double peer = Seconds([&] { RunQuietly({"find", listed, "-type", "f"}); });
        if (i >= 0) {
            listTimes.push_back(ours);
            findTimes.push_back(peer);
        }
        count = list.size();
    }
    std::printf("ListFiles found %zu files\n", count);

    std::vector<double> deleteTimes, rmTimes;
    for (int i = 0; i < repetitions; ++i) {
        const std::string mine = *work + "/mine";
        const std::string theirs = *work + "/theirs";
        // Both trees are built before the sync and outside the timed calls, so that neither
        // deletion is charged for writing out the files just made. The paths can be reused because
        // both trees are deleted within the round.
        BuildTree(mine);
        BuildTree(theirs);
        ::sync();
        // Alternate who goes first, so that neither always meets a busier disk.
        if (i % 2 == 0) {
            // Ours goes first in even rounds; with 7 repetitions that is 4 times against 3.
            deleteTimes.push_back(Seconds([&] { DeleteTree(mine); }));
            rmTimes.push_back(Seconds([&] { RunQuietly({"rm", "-rf", theirs}); }));
        } else {
            rmTimes.push_back(Seconds([&] { RunQuietly({"rm", "-rf", theirs}); }));
            deleteTimes.push_back(Seconds([&] { DeleteTree(mine); }));
        }
    }

    Report("ListFiles", listTimes, "find", findTimes);
    Report("DeleteTree", deleteTimes, "rm -rf", rmTimes);
    // Removes the listed tree along with the private folder, outside any measurement.
    DeleteTree(*work);
    return 0;
}
