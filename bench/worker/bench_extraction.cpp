// The extraction step (adapter, module, placement) against bsdtar unpacking
// the same archive into the same folder. The temporary folder is put on
// another file system (a tmpfs) as on many systems: the step keeps its
// scratch folder beside the archive all the same.
// Usage: bench_extraction [disk-folder] [other-fs-folder]
#include "Main/ArchiveReadiness.h"
#include "Main/Extraction.h"
#include "Main/KeptBetweenSteps.h"
#include "Main/PlacementCommitter.h"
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

// The step as the worker takes it: until its files are beside the archive
// and the worker is free for the next one, and until the committer has made
// them lasting and the archive is gone.
struct StepTimes {
    double placed = 1e9;
    double gone = 1e9;
};

// Reads the archive through, so that each side starts with it in the page
// cache: this machine's memory reclaim may have taken it since the last run.
void Warm(const fs::path& archive) {
    Run("cat '" + archive.string() + "' > /dev/null");
}

StepTimes OurStep(const Row& row, const fs::path& target, const fs::path& temporary) {
    fs::create_directories(temporary);
    setenv("TMPDIR", temporary.c_str(), 1);
    TArchieverDll7zip32 zip;
    TArchieverDllUnlha32 lzh;
    TArchieverDllCab32 cab;
    Fresh(target);
    Run("sync");
    const fs::path archive = target / row.archive.filename();
    fs::create_hard_link(row.archive, archive); // the step deletes its archive
    Warm(archive);
    std::string output;
    PlacementCommitter committer({});
    // Kept and let go as the worker does: its scratch folder outlives the
    // placement, and goes once the commit has ended. Removed at once, it
    // waited for the commit's flush of every file it had held.
    KeptBetweenSteps kept;
    const auto start = std::chrono::steady_clock::now();
    if (ExtractArchive(archive, false, {&zip, &lzh, &cab}, output, {}, {}, nullptr, &committer,
                       &kept) != tsExtracting) {
        std::fprintf(stderr, "extraction failed: %s\n", output.c_str());
        std::exit(1);
    }
    const auto placed = std::chrono::steady_clock::now();
    committer.WaitUntilAllEnded();
    kept.Release();
    const auto gone = std::chrono::steady_clock::now();
    const auto ended = committer.TakeEnded();
    if (ended.size() != 1 || ended[0].state != tsDone || fs::exists(archive)) {
        std::fprintf(stderr, "commit failed: %s\n", ended.empty() ? "" : ended[0].output.c_str());
        std::exit(1);
    }
    return {std::chrono::duration<double>(placed - start).count(),
            std::chrono::duration<double>(gone - start).count()};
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

// bsdtar into the same folder; then also until a sync -f of that folder
// has made its files lasting, as the step makes them before the archive goes.
StepTimes Bsdtar(const Row& row, const fs::path& target) {
    Fresh(target);
    Run("sync");
    Warm(row.archive);
    const std::string unpack =
        "bsdtar -xf '" + row.archive.string() + "' -C '" + target.string() + "'";
    const double unpacked = Time([&] { Run(unpack); });
    const double synced = Time([&] { Run("sync -f '" + target.string() + "'"); });
    return {unpacked, unpacked + synced};
}

// Each side's best of five, the two taking turns so that the machine's
// drift weighs on both alike.
std::pair<StepTimes, StepTimes> BothSides(const Row& row, const fs::path& disk,
                                          const fs::path& other) {
    StepTimes ours;
    StepTimes peer;
    for (int run = 0; run < 5; ++run) {
        const StepTimes one = OurStep(row, disk / "target", other / "tmp");
        ours.placed = std::min(ours.placed, one.placed);
        ours.gone = std::min(ours.gone, one.gone);
        const StepTimes theirs = Bsdtar(row, disk / "target");
        peer.placed = std::min(peer.placed, theirs.placed);
        peer.gone = std::min(peer.gone, theirs.gone);
    }
    return {ours, peer};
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
    Fresh(src / "one");
    Run("head -c 314572800 /dev/urandom > '" + (src / "one" / "one.bin").string() + "'");
    Run("cd '" + (src / "one").string() + "' && zip -q -1 '" + (disk / "one.zip").string() +
        "' one.bin");
    Run("touch -d '-1 minute' '" + (disk / "big.zip").string() + "' '" +
        (disk / "small.zip").string() + "' '" + (disk / "one.zip").string() + "'");
    fs::remove_all(src);

    const Row rows[] = {{"200 MB zip, 200 files", disk / "big.zip"},
                        {"zip, 20,000 small files", disk / "small.zip"},
                        {"300 MB zip, one file", disk / "one.zip"}};
    std::printf("%-26s %-13s %9s %9s %7s\n", "archive", "until", "ours s", "peer s", "ratio");
    for (const Row& row : rows) {
        const auto [ours, peer] = BothSides(row, disk, other);
        std::printf("%-26s %-13s %9.3f %9.3f %7.2f  (peer: bsdtar -xf)\n", row.label.c_str(),
                    "files beside", ours.placed, peer.placed, ours.placed / peer.placed);
        std::printf("%-26s %-13s %9.3f %9.3f %7.2f  (peer: bsdtar -xf, then sync -f)\n",
                    row.label.c_str(), "archive gone", ours.gone, peer.gone, ours.gone / peer.gone);
        const double checks = ReadinessChecks(row);
        std::printf("%-26s %-13s %9.6f %9.3f %6.3f%%  (readiness checks against our step)\n",
                    row.label.c_str(), "checks", checks, ours.gone, 100 * checks / ours.gone);
    }
    fs::remove_all(disk);
    fs::remove_all(other);
}
