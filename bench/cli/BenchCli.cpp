// The whole headless program unpacking one archive, start to end (process
// start, worker, extraction into its scratch folder, placement beside the
// archive, the archive's deletion, the run log), against bsdtar -xf of the
// same archive into the same folder. Several runs each, in one run; prints
// the median times and their ratio. The goal is at most 1.10.
#include "BenchFixtures.h"
#include "BenchTiming.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A fresh folder holding only a link to the archive, dated back so that it
// counts as settled; the program deletes the link, never the archive.
std::string FreshCopy(const std::string& archive, const std::string& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string copy = folder + "/" + fs::path(archive).filename().string();
    fs::create_hard_link(archive, copy);
    fs::last_write_time(copy, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    return copy;
}

// autounpack-cli unpack archive; negative when it did not end with status 0.
double TimeCli(const std::string& program, const std::string& archive) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = SpawnQuietly({program, "unpack", archive});
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void RunRow(const char* what, const std::string& archive, const std::string& program,
            const std::string& work) {
    if (archive.empty()) {
        std::printf("%-32s  skipped: the archive could not be made\n", what);
        return;
    }
    const std::string folder = work + "/in";
    std::vector<double> ours;
    std::vector<double> theirs;
    // One unmeasured round first, so both start with the archive in the page cache.
    for (int run = -1; run < kRuns; ++run) {
        const double seconds = TimeCli(program, FreshCopy(archive, folder));
        if (seconds < 0) {
            std::printf("%-32s  skipped: autounpack-cli failed\n", what);
            fs::remove_all(folder);
            return;
        }
        const double bsdtar = TimeBsdtar(FreshCopy(archive, folder), folder);
        if (run >= 0) {
            ours.push_back(seconds);
            theirs.push_back(bsdtar);
        }
    }
    fs::remove_all(folder);
    const double a = Median(ours);
    const double b = Median(theirs);
    std::printf("%-32s  %8.3f s  %8.3f s  %6.2f\n", what, a, b, b > 0 ? a / b : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const std::string work = BenchWorkFolder(argc, argv);
    const std::string program =
        (fs::read_symlink("/proc/self/exe").parent_path() / "autounpack-cli").string();
    const std::string big = MakeBigZip(work);
    const std::string many = MakeManyFilesZip(work);
    std::printf(
        "\nmedian of %d runs, each into a fresh folder beside the archive (work folder %s)\n",
        kRuns, work.c_str());
    std::printf("%-32s  %10s  %10s  %6s\n", "", "cli unpack", "bsdtar -xf", "ratio");
    RunRow("200 MB zip, 200 files", big, program, work);
    RunRow("zip of 20,000 small files", many, program, work);
    return 0;
}
