/*
 * Times one unpacking on a steady clock, either through an adapter in this process or by a spawned
 * bsdtar. Failure comes back as -1 in place of a time. SpawnQuietly shares the way arguments are
 * built but returns without waiting, which leaves the process to its caller.
 */
#include "BenchTiming.h"

#include "unit_archive/ArchieverDll.h"

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

double TimeAdapter(TArchieverDll& adapter, const std::string& archive, const std::string& folder,
                   std::string& report) {
    Clock::time_point start = Clock::now();
    const bool unpacked = adapter.Extract(archive, folder + "/", report);
    double seconds = Since(start);
    return unpacked ? seconds : -1;
}

double TimeBsdtar(const std::string& archive, const std::string& folder) {
    std::vector<std::string> words{"bsdtar", "-xf", archive, "-C", folder};
    std::vector<char*> argv;
    for (std::string& word : words) {
        // These pointers lead into words, which must stay unchanged until the spawn; the null
        // pointer ends the list.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    Clock::time_point start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "bsdtar", nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    // Waiting before the clock is read makes the time cover the whole process.
    waitpid(pid, &status, 0);
    double seconds = Since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

pid_t SpawnQuietly(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // Unlike posix_spawnp above, this does not search PATH, so words[0] must be a path to the
    // program.
    if (posix_spawn(&pid, words[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}
