// Unpacking through the program's adapters and archiver modules (module,
// helper process and all)
// against bsdtar -xf of the same archive, several runs each, in one run.
// Prints the median times and their ratio. Goals: zip at most 1.10; LZH and
// MSZIP cabinets at most 0.6 with many entries or folders (decoded on several
// threads) and 0.85 with one entry or folder.
// Run: bench_archivers [work folder] [text a row's name holds, e.g. cab32]
// Before and after a change: compare_builds.sh beside this file.

#include "BenchFixtures.h"
#include "BenchTiming.h"
#include "unit_archive/ArchieverDllVariants.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;

struct Row {
    const char* what;
    TArchieverDll& adapter;
    std::string archive;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void RunRow(const Row& row, const std::string& work) {
    if (row.archive.empty()) {
        std::printf("%-34s  skipped: the archive could not be made\n", row.what);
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
        double seconds = TimeAdapter(row.adapter, row.archive, folder, report);
        if (seconds < 0) {
            std::printf("%-34s  skipped: %s", row.what, report.c_str());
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
    double a = Median(ours);
    double b = Median(theirs);
    std::printf("%-34s  %8.3f s  %8.3f s  %6.2f\n", row.what, a, b, b > 0 ? a / b : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::string work = BenchWorkFolder(argc, argv);
    const std::string only = argc > 2 ? argv[2] : "";
    TArchieverDll7zip32 zip;
    TArchieverDllUnlha32 lzh;
    TArchieverDllCab32 cab;
    struct Wanted {
        const char* what;
        TArchieverDll& adapter;
        std::string (*make)(const std::string& work);
    };
    const Wanted wanted[] = {
        {"7-zip32: 200 MB zip, 200 files", zip, MakeBigZip},
        {"7-zip32: zip of 20,000 small files", zip, MakeManyFilesZip},
        {"UNLHA32: 50 MB lh5, 50 files", lzh, MakeLh5Archive},
        {"UNLHA32: 50 MB lh5, 200 files", lzh, MakeLh5ManyArchive},
        {"UNLHA32: 50 MB lh5, one file", lzh, MakeLh5SingleArchive},
        {"cab32: 50 MB MSZIP, 16 folders", cab, MakeMszipFoldersCabinet},
        {"cab32: 50 MB MSZIP, one folder", cab, MakeMszipCabinet},
    };
    std::vector<Row> rows;
    for (const Wanted& w : wanted) {
        if (std::string(w.what).find(only) != std::string::npos) {
            rows.push_back({w.what, w.adapter, w.make(work)});
        }
    }
    std::printf("\nmedian of %d runs, each into a fresh folder (work folder %s)\n", kRuns,
                work.c_str());
    std::printf("%-34s  %10s  %10s  %6s\n", "", "module", "bsdtar -xf", "ratio");
    for (const Row& row : rows) {
        RunRow(row, work);
    }
    return 0;
}
