// Choosing new names for n unpacked files of which a tenth clash with files
// already beside the archive; prints the time per n and the ratio to the
// previous n, which stays near 2 when the cost grows linearly.
// With an argument n it chooses once for that n only, for counting
// instructions: valgrind --tool=callgrind --toggle-collect='ChooseNewNames*'.
#include "Main/Placement.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static double Seconds(std::size_t n, const fs::path& folder, int runs = 5) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::string> found;
    found.reserve(n);
    const std::string scratch = "/scratch/bench/";
    for (std::size_t i = 0; i < n; ++i) {
        const std::string relative =
            "dir" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".txt";
        found.push_back(scratch + relative);
        if (i % 10 == 0) {
            std::string flat = relative;
            for (char& c : flat) {
                c = c == '/' ? '_' : c;
            }
            std::ofstream(folder / ("pack_" + flat)) << "x";
        }
    }
    const std::string archive = (folder / "pack.zip").string();
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const auto names = ChooseNewNames(archive, scratch, found);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (names.size() != n) {
            std::abort();
        }
        best = std::min(best, took.count());
    }
    return best;
}

int main(int argc, char** argv) {
    const fs::path folder = fs::temp_directory_path() / "autounpack-bench-names";
    if (argc > 1) {
        std::printf("%8s %10.4f\n", argv[1], Seconds(std::stoul(argv[1]), folder, 1));
        fs::remove_all(folder);
        return 0;
    }
    double previous = 0;
    std::printf("%8s %10s %8s\n", "files", "seconds", "ratio");
    for (std::size_t n : {10000u, 20000u, 40000u, 80000u}) {
        const double s = Seconds(n, folder);
        if (previous > 0) {
            std::printf("%8zu %10.4f %8.2f\n", n, s, s / previous);
        } else {
            std::printf("%8zu %10.4f %8s\n", n, s, "-");
        }
        previous = s;
    }
    fs::remove_all(folder);
}
