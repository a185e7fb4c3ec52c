// The zip unpacker against its peers, in one run: 7-zip32 through the
// program's adapter (module and helper process), and the whole extraction
// step (adapter, scratch folder, placement beside the archive), each against
// bsdtar -xf, 7zz x and unzip -q on the same archive into a fresh folder.
// Prints medians, the ratio of each to bsdtar, and the threads the helper
// decodes on (AUTOUNPACK_UNPACK_THREADS, passed through, sets it).
// Usage: bench_zip_peers [work folder]

#include "BenchFixtures.h"
#include "BenchTiming.h"
#include "Main/Extraction.h"
#include "UnpackProtocol.h"
#include "ZipParallel.h"
#include "unit_archive/ArchieverDllVariants.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Seconds(const std::function<bool()>& work) {
    auto start = std::chrono::steady_clock::now();
    bool ok = work();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok ? seconds : -1;
}

bool Shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

struct Contender {
    const char* name;
    // Unpacks archive into the empty folder; false when it failed.
    std::function<bool(const std::string& archive, const std::string& folder)> run;
};

void RunArchive(const char* label, const std::string& archive, const std::string& work,
                const std::vector<Contender>& contenders) {
    if (archive.empty()) {
        std::printf("%s: skipped, the archive could not be made\n", label);
        return;
    }
    std::printf("\n%s (%.0f MB)\n", label, fs::file_size(archive) / 1e6);
    // The extraction step leaves an archive alone until it has settled.
    fs::last_write_time(archive, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    std::vector<std::vector<double>> times(contenders.size());
    std::string folder = work + "/out";
    // One unmeasured round first, so that every contender meets a warm page cache.
    for (int run = -1; run < kRuns; ++run) {
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            fs::remove_all(folder);
            fs::create_directories(folder);
            double seconds = Seconds([&] { return contenders[i].run(archive, folder); });
            if (seconds < 0) {
                std::printf("  %s failed\n", contenders[i].name);
                return;
            }
            if (run >= 0) {
                times[i].push_back(seconds);
            }
        }
    }
    fs::remove_all(folder);
    double bsdtar = 0;
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        if (std::string(contenders[i].name) == "bsdtar -xf") {
            bsdtar = Median(times[i]);
        }
    }
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        double median = Median(times[i]);
        std::printf("  %-34s %8.3f s   %5.2f x bsdtar\n", contenders[i].name, median,
                    bsdtar > 0 ? median / bsdtar : 0.0);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::string work = BenchWorkFolder(argc, argv);
    // The extraction step's scratch folder, on the same file system as its target.
    std::string scratch = work + "/scratch";
    fs::create_directories(scratch);
    setenv("TMPDIR", scratch.c_str(), 1);

    TArchieverDll7zip32 zip;
    TArchieverDllUnlha32 lzh;
    TArchieverDllCab32 cab;
    std::vector<Contender> contenders{
        {"7-zip32 module (adapter + helper)",
         [&](const std::string& archive, const std::string& folder) {
             std::string report;
             return TimeAdapter(zip, archive, folder, report) >= 0;
         }},
        {"extraction step (module + placement)",
         [&](const std::string& archive, const std::string& folder) {
             // The step deletes its archive: give it a link of its own.
             std::string link = folder + "/" + fs::path(archive).filename().string();
             fs::create_hard_link(archive, link);
             std::string output;
             return ExtractArchive(link, false, {&zip, &lzh, &cab}, output) == tsDone;
         }},
        {"bsdtar -xf",
         [](const std::string& archive, const std::string& folder) {
             return Shell("bsdtar -xf " + Quoted(archive) + " -C " + Quoted(folder));
         }},
        {"7zz x",
         [](const std::string& archive, const std::string& folder) {
             return Shell("7zz x -bd -y " + Quoted(archive) + " -o" + Quoted(folder) +
                          " >/dev/null");
         }},
        {"unzip -q",
         [](const std::string& archive, const std::string& folder) {
             return Shell("unzip -q " + Quoted(archive) + " -d " + Quoted(folder));
         }},
    };
    const char* asked = std::getenv(unpack_protocol::kThreadsVariable);
    std::printf("helper threads: %u (%s), median of %d runs, work folder %s\n", ZipDecodeThreads(),
                asked ? "AUTOUNPACK_UNPACK_THREADS" : "one per processor, at most 8", kRuns,
                work.c_str());
    RunArchive("zip of 200 files, text and random data", MakeMixedZip(work), work, contenders);
    RunArchive("zip of 20,000 small files", MakeManyFilesZip(work), work, contenders);
    return 0;
}
