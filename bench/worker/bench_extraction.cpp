// The extraction step (adapter, module, placement) against bsdtar unpacking
// the same archive into the same folder. The temporary folder is put on
// another file system (a tmpfs) as on many systems: the step keeps its
// scratch folder beside the archive all the same. A third side, the floor,
// makes the same files with bare system calls the way any unpacker that
// never shows a file before it is whole must: each created in a private
// folder on two threads, then renamed beside the archive.
// Usage: bench_extraction [disk-folder] [other-fs-folder]
#include "Main/ArchiveReadiness.h"
#include "Main/Extraction.h"
#include "Main/KeptBetweenSteps.h"
#include "Main/PlacementCommitter.h"
#include "platform/UniqueHandle.h"
#include "unit_archive/ArchieverDllVariants.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    // Whether the floor is one: with many files, their making and placing
    // is what the step costs; one file is written on two threads by the
    // step and on one by the floor.
    bool floor = true;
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

struct FileToMake {
    fs::path relative;
    std::uintmax_t size = 0;
};

// The files an archive holds, as bsdtar left them in the target.
std::vector<FileToMake> FilesIn(const fs::path& target) {
    std::vector<FileToMake> files;
    for (const auto& entry : fs::recursive_directory_iterator(target)) {
        if (entry.is_regular_file()) {
            files.push_back({fs::relative(entry.path(), target), entry.file_size()});
        }
    }
    return files;
}

// A folder's handle, opened once for the files that lie in it.
class FolderHandle {
public:
    int For(const fs::path& folder) {
        if (folder != path_) {
            fd_ = platform::UniqueHandle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            path_ = folder;
        }
        return fd_.get();
    }

private:
    fs::path path_;
    platform::UniqueHandle fd_;
};

void MakeFile(FolderHandle& folder, const fs::path& path, std::uintmax_t size,
              const std::vector<char>& bytes) {
    const platform::UniqueHandle file(::openat(folder.For(path.parent_path()), path.filename().c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    const int fd = file.get();
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    for (std::uintmax_t left = size; left > 0;) {
        const auto n = ::write(fd, bytes.data(), std::min<std::uintmax_t>(left, bytes.size()));
        if (n <= 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
        left -= static_cast<std::uintmax_t>(n);
    }
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::futimens(fd, times);
}

// The least such an unpacker does: the folders, each file created, written,
// dated and closed on two threads (neighbours on one thread, as the helper
// takes them), then one rename each into the target under its flat name.
// No decoding, no check, no journal.
double Floor(const std::vector<FileToMake>& files, const fs::path& target) {
    Fresh(target);
    Run("sync");
    const fs::path scratch = target / ".scratch";
    const std::vector<char> bytes(1 << 20, 'x');
    return Time([&] {
        fs::create_directory(scratch);
        fs::path made;
        for (const FileToMake& file : files) {
            if (file.relative.parent_path() != made) {
                made = file.relative.parent_path();
                fs::create_directories(scratch / made);
            }
        }
        const std::size_t half = files.size() / 2;
        std::thread second([&] {
            FolderHandle folder;
            for (std::size_t i = half; i < files.size(); ++i) {
                MakeFile(folder, scratch / files[i].relative, files[i].size, bytes);
            }
        });
        FolderHandle folder;
        for (std::size_t i = 0; i < half; ++i) {
            MakeFile(folder, scratch / files[i].relative, files[i].size, bytes);
        }
        second.join();
        FolderHandle into;
        const int targetFd = into.For(target);
        for (const FileToMake& file : files) {
            std::string flat = file.relative.string();
            std::replace(flat.begin(), flat.end(), '/', '_');
            const fs::path from = scratch / file.relative;
            if (::renameat2(folder.For(from.parent_path()), from.filename().c_str(), targetFd,
                            flat.c_str(), RENAME_NOREPLACE) != 0) {
                std::perror(flat.c_str());
                std::exit(1);
            }
        }
    });
}

struct Sides {
    StepTimes ours;
    StepTimes peer;
    double floor = 1e9;
};

// Each side's best of five, the sides taking turns so that the machine's
// drift weighs on all alike.
Sides AllSides(const Row& row, const fs::path& disk, const fs::path& other) {
    Sides sides;
    std::vector<FileToMake> files;
    for (int run = 0; run < 5; ++run) {
        const StepTimes one = OurStep(row, disk / "target", other / "tmp");
        sides.ours.placed = std::min(sides.ours.placed, one.placed);
        sides.ours.gone = std::min(sides.ours.gone, one.gone);
        const StepTimes theirs = Bsdtar(row, disk / "target");
        sides.peer.placed = std::min(sides.peer.placed, theirs.placed);
        sides.peer.gone = std::min(sides.peer.gone, theirs.gone);
        if (files.empty()) {
            files = FilesIn(disk / "target");
        }
        if (row.floor) {
            sides.floor = std::min(sides.floor, Floor(files, disk / "target"));
        }
    }
    return sides;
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
                        {"300 MB zip, one file", disk / "one.zip", false}};
    std::printf("%-26s %-13s %9s %9s %7s\n", "archive", "until", "ours s", "peer s", "ratio");
    for (const Row& row : rows) {
        const auto [ours, peer, floor] = AllSides(row, disk, other);
        std::printf("%-26s %-13s %9.3f %9.3f %7.2f  (peer: bsdtar -xf)\n", row.label.c_str(),
                    "files beside", ours.placed, peer.placed, ours.placed / peer.placed);
        if (row.floor) {
            std::printf("%-26s %-13s %9.3f %9.3f %7.2f  (floor against bsdtar -xf)\n",
                        row.label.c_str(), "floor", floor, peer.placed, floor / peer.placed);
            std::printf("%-26s %-13s %9.3f %9.3f %7.2f  (ours against the floor)\n",
                        row.label.c_str(), "files beside", ours.placed, floor, ours.placed / floor);
        }
        std::printf("%-26s %-13s %9.3f %9.3f %7.2f  (peer: bsdtar -xf, then sync -f)\n",
                    row.label.c_str(), "archive gone", ours.gone, peer.gone, ours.gone / peer.gone);
        const double checks = ReadinessChecks(row);
        std::printf("%-26s %-13s %9.6f %9.3f %6.3f%%  (readiness checks against our step)\n",
                    row.label.c_str(), "checks", checks, ours.gone, 100 * checks / ours.gone);
    }
    fs::remove_all(disk);
    fs::remove_all(other);
}
