// The extraction step (adapter, module, placement) against bsdtar unpacking
// the same archive into the same folder; with the scratch folder on the
// target's file system and on another one (then against bsdtar plus cp -r).
// Usage: bench_extraction [disk-folder] [other-fs-folder]
#include "Main/ArchiveReadiness.h"
#include "Main/Extraction.h"
#include "unit_archive/ArchieverDllVariants.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return status;
}

template <typename F> double Best(int runs, F&& once) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        best = std::min(best, once());
    }
    return best;
}

double Time(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Fresh(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

struct Row {
    std::string label;
    fs::path archive; // master copy, never touched by a run
};

double OurStep(const Row& row, const fs::path& target, const fs::path& scratchParent) {
    fs::create_directories(scratchParent);
    setenv("TMPDIR", scratchParent.c_str(), 1);
    TArchieverDll7zip32 zip;
    TArchieverDllUnlha32 lzh;
    TArchieverDllCab32 cab;
    return Best(3, [&] {
        Fresh(target);
        const fs::path archive = target / row.archive.filename();
        fs::create_hard_link(row.archive, archive); // the step deletes its archive
        std::string output;
        const double took = Time([&] {
            if (ExtractArchive(archive, false, {&zip, &lzh, &cab}, output) != tsDone) {
                std::fprintf(stderr, "extraction failed: %s\n", output.c_str());
                std::exit(1);
            }
        });
        return took;
    });
}

// The checks that decide whether an archive may be taken (open, lock, lease,
// times), which every step makes before its archiver runs.
double ReadinessChecks(const Row& row) {
    return Best(20, [&] {
        return Time([&] {
            const ArchiveClaim claim(row.archive);
            if (claim.verdict() != ArchiveClaim::Verdict::Ready) {
                std::fprintf(stderr, "not ready: %s\n", row.archive.c_str());
                std::exit(1);
            }
        });
    });
}

double Bsdtar(const Row& row, const fs::path& target, const fs::path& via) {
    return Best(3, [&] {
        Fresh(target);
        if (via.empty()) {
            return Time([&] {
                Run("bsdtar -xf '" + row.archive.string() + "' -C '" + target.string() + "'");
            });
        }
        Fresh(via);
        return Time([&] {
            Run("bsdtar -xf '" + row.archive.string() + "' -C '" + via.string() + "' && cp -r '" +
                via.string() + "/.' '" + target.string() + "'");
        });
    });
}

} // namespace

int main(int argc, char** argv) {
    const fs::path disk = argc > 1 ? argv[1] : "/var/tmp/autounpack-bench";
    const fs::path other = argc > 2 ? argv[2] : "/dev/shm/autounpack-bench";
    Fresh(disk);
    Fresh(other);
    const fs::path src = disk / "src";

    std::printf("making archives in %s ...\n", disk.c_str());
    Fresh(src / "big");
    Run("cd '" + (src / "big").string() +
        "' && for i in $(seq 1 200); do head -c 1048576 /dev/urandom > f$i.bin; done");
    Run("cd '" + (src / "big").string() + "' && zip -q -1 -r '" + (disk / "big.zip").string() +
        "' .");
    Fresh(src / "small");
    Run("cd '" + (src / "small").string() +
        "' && for d in $(seq 1 100); do mkdir d$d; for f in $(seq 1 200); do echo \"file $d $f\" > "
        "d$d/f$f.txt; done; done");
    Run("cd '" + (src / "small").string() + "' && zip -q -r '" + (disk / "small.zip").string() +
        "' .");
    Run("touch -d '-1 minute' '" + (disk / "big.zip").string() + "' '" +
        (disk / "small.zip").string() + "'");
    fs::remove_all(src);

    const Row rows[] = {{"200 MB zip, 200 files", disk / "big.zip"},
                        {"zip, 20,000 small files", disk / "small.zip"}};
    std::printf("%-26s %-16s %9s %9s %7s\n", "archive", "scratch", "ours s", "peer s", "ratio");
    for (const Row& row : rows) {
        const double same = OurStep(row, disk / "target", disk / "scratch");
        const double peer = Bsdtar(row, disk / "target", {});
        std::printf("%-26s %-16s %9.3f %9.3f %7.2f  (peer: bsdtar -xf)\n", row.label.c_str(),
                    "same fs", same, peer, same / peer);
        const double across = OurStep(row, disk / "target", other);
        const double peerAcross = Bsdtar(row, disk / "target", other / "via");
        std::printf("%-26s %-16s %9.3f %9.3f %7.2f  (peer: bsdtar -xf + cp -r)\n",
                    row.label.c_str(), "other fs", across, peerAcross, across / peerAcross);
        const double checks = ReadinessChecks(row);
        std::printf("%-26s %-16s %9.6f %9.3f %6.3f%%  (readiness checks against our step)\n",
                    row.label.c_str(), "checks", checks, same, 100 * checks / same);
    }
    fs::remove_all(disk);
    fs::remove_all(other);
}
