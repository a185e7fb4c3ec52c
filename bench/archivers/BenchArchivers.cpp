// Unpacking through the archiver modules (entry, helper process and all)
// against bsdtar -xf of the same archive, several runs each, in one run.
// Prints the median times and their ratio; the goal is at most 1.10.

#include "BenchFixtures.h"
#include "BenchTiming.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;

struct Row {
    const char* what;
    const char* module;
    const char* entry;
    std::string archive;
    const char* extractFormat; // the adapter's template: archive, destination
};

std::string Quote(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string Command(const char* format, const std::string& archive, const std::string& folder) {
    std::string command = format;
    command.replace(command.find("%s"), 2, Quote(archive));
    command.replace(command.find("%s"), 2, Quote(folder + "/"));
    return command;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string BinFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

void RunRow(const Row& row, const std::string& work) {
    if (row.archive.empty()) {
        std::printf("%-34s  skipped: the archive could not be made\n", row.what);
        return;
    }
    std::string modulePath = BinFolder() + "/" + row.module;
    void* handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* entry = handle ? dlsym(handle, row.entry) : nullptr;
    if (entry == nullptr) {
        std::printf("%-34s  skipped: %s cannot be loaded\n", row.what, row.module);
        return;
    }
    std::vector<double> ours;
    std::vector<double> theirs;
    std::string report;
    std::string folder = work + "/out";
    // One unmeasured round first, so both start with the archive in the page cache.
    for (int run = -1; run < kRuns; ++run) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        double seconds = TimeModule(entry, Command(row.extractFormat, row.archive, folder), report);
        if (report.find("rror") != std::string::npos) {
            std::printf("%-34s  skipped: %s", row.what, report.c_str());
            dlclose(handle);
            fs::remove_all(folder);
            return;
        }
        fs::remove_all(folder);
        fs::create_directories(folder);
        double bsdtar = TimeBsdtar(row.archive, folder);
        if (run >= 0) {
            ours.push_back(seconds);
            theirs.push_back(bsdtar);
        }
    }
    fs::remove_all(folder);
    dlclose(handle);
    double a = Median(ours);
    double b = Median(theirs);
    std::printf("%-34s  %8.3f s  %8.3f s  %6.2f\n", row.what, a, b, b > 0 ? a / b : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string work =
        argc > 1 ? argv[1] : std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/autounpack-bench";
    fs::create_directories(work);
    std::vector<Row> rows{
        {"7-zip32: 200 MB zip, 200 files", "7-zip32.dll", "SevenZip", MakeBigZip(work),
         "x -hide %s -o%s"},
        {"7-zip32: zip of 20,000 small files", "7-zip32.dll", "SevenZip", MakeManyFilesZip(work),
         "x -hide %s -o%s"},
        {"UNLHA32: 50 MB lh5", "UNLHA32.DLL", "Unlha", MakeLh5Archive(work),
         "e -a1 -r2 -x1 -jp1 -c0 -m1 %s %s"},
        {"cab32: 50 MB MSZIP cabinet", "cab32.dll", "Cab", MakeMszipCabinet(work), "-x %s %s"},
    };
    std::printf("\nmedian of %d runs, each into a fresh folder (work folder %s)\n", kRuns,
                work.c_str());
    std::printf("%-34s  %10s  %10s  %6s\n", "", "module", "bsdtar -xf", "ratio");
    for (const Row& row : rows) {
        RunRow(row, work);
    }
    return 0;
}
