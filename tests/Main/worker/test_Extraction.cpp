#include "Main/Extraction.h"
#include "Main/PlacementKey.h"
#include "Main/ScratchFolder.h"
#include "Utils/TreeOperations.h"
#include "platform/Folder.h"
#include "platform/SystemPaths.h"
#include "unit_archive/ArchieverDllVariants.h"

#include "CommittedJournal.h"
#include "FolderNames.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A tmpfs of its own size, mounted on a fresh folder for a test's life.
class SmallDisk {
public:
    explicit SmallDisk(const char* options) {
        mounted_ = mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options) == 0;
        error_ = mounted_ ? "" : std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) {
            umount(folder_.path().c_str());
        }
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    const TempDir& folder() const { return folder_; }

private:
    TempDir folder_{"small"};
    bool mounted_ = false;
    std::string error_;
};

// Real adapters and modules; the scratch folders go to a temporary folder of
// the test's, so that what is left behind can be seen.
class ExtractionTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        oldTmp = old ? old : "";
        setenv("TMPDIR", tmp.path().c_str(), 1);
        adapters = {&zip, &lzh, &cab};
    }
    void TearDown() override {
        if (oldTmp.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", oldTmp.c_str(), 1);
        }
    }

    // Packs the tree under work/<tree> with a shell command run there, then
    // dates the archive a minute back so it counts as settled.
    std::string Pack(const std::string& command, const std::string& archive) {
        EXPECT_EQ(Shell("cd " + ShellQuote(work.path()) + " && " + command), 0) << command;
        EXPECT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(archive)), 0);
        return archive;
    }

    std::string oldTmp;
    TempDir tmp{"tmp"};
    TempDir work{"work"};
    TempDir in{"in"};
    TArchieverDll7zip32 zip;
    TArchieverDllUnlha32 lzh;
    TArchieverDllCab32 cab;
    ExtractionAdapters adapters;
    std::string output;
};

TEST_F(ExtractionTest, EveryKindComesApartBesideItsArchive) {
    WriteTextFile(work / "doc/img/a.png", "png");
    WriteTextFile(work / "readme.txt", "read me");
    const struct {
        std::string archive;
        std::string command;
    } kinds[] = {
        {in / "pack.zip", "zip -qr " + ShellQuote(in / "pack.zip") + " doc readme.txt"},
        {in / "pack.lzh", "jlha aq " + ShellQuote(in / "pack.lzh") + " doc readme.txt"},
        {in / "pack.cab", "gcab -c " + ShellQuote(in / "pack.cab") + " doc/img/a.png readme.txt"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.archive);
        Pack(kind.command, kind.archive);
        output.clear();
        ASSERT_EQ(ExtractArchive(kind.archive, false, adapters, output), tsDone) << output;
        EXPECT_EQ(ReadTextFile(in / "pack_doc_img_a.png"), "png");
        EXPECT_EQ(ReadTextFile(in / "pack_readme.txt"), "read me");
        EXPECT_FALSE(Exists(kind.archive)) << "a done archive is deleted";
        EXPECT_NE(output.find("OUTPUT:"), std::string::npos);
        fs::remove(in / "pack_doc_img_a.png");
        fs::remove(in / "pack_readme.txt");
        EXPECT_TRUE(NamesIn(in.path()).empty()) << "the scratch folder beside it is removed";
    }
    EXPECT_TRUE(NamesIn(tmp.path()).empty()) << "nothing is made in the temporary folder";
}

TEST_F(ExtractionTest, AReadOnlyArchiveIsUnpackedAndKept) {
    WriteTextFile(work / "a.txt", "a");
    const std::string archive =
        Pack("zip -q " + ShellQuote(in / "ro.zip") + " a.txt", in / "ro.zip");
    ASSERT_EQ(ExtractArchive(archive, true, adapters, output), tsDone) << output;
    EXPECT_TRUE(Exists(archive));
    EXPECT_EQ(ReadTextFile(in / "ro_a.txt"), "a");
}

// Someone's folder lying under a flattened name does not fail the archive
// for ever: the file takes the next counter name and the folder stays as it is.
TEST_F(ExtractionTest, AFolderUnderAFlattenedNameGivesTheFileTheNextCounterName) {
    WriteTextFile(work / "a.txt", "a");
    WriteTextFile(work / "b.txt", "b");
    const std::string archive =
        Pack("zip -q " + ShellQuote(in / "pack.zip") + " a.txt b.txt", in / "pack.zip");
    WriteTextFile(in / "pack_a.txt/mine.txt", "mine");
    ASSERT_EQ(mkdir((in / "pack_b.txt").c_str(), 0755), 0);
    ASSERT_EQ(ExtractArchive(archive, false, adapters, output), tsDone) << output;
    EXPECT_EQ(ReadTextFile(in / "pack_a0000.txt"), "a");
    EXPECT_EQ(ReadTextFile(in / "pack_b0000.txt"), "b");
    EXPECT_EQ(ReadTextFile(in / "pack_a.txt/mine.txt"), "mine");
    EXPECT_TRUE(fs::is_directory(in / "pack_b.txt"));
    EXPECT_FALSE(Exists(archive));
}

// A power cut after the commit mark reached the disk but before the
// archive's deletion did: asked to unpack it, the program finishes that
// placement instead of unpacking the archive a second time.
TEST_F(ExtractionTest, AnArchiveCommittedBeforeACutIsDoneWithItsFilesOnce) {
    WriteTextFile(work / "a.txt", "a");
    const std::string archive =
        Pack("zip -q " + ShellQuote(in / "cut.zip") + " a.txt", in / "cut.zip");
    WriteTextFile(in / "cut_a.txt", "a");
    WriteCommittedJournal(in.path(), "cut.zip", {"cut_a.txt"}, ".autounpack-placement.Xy12Ab34");

    ASSERT_EQ(ExtractArchive(archive, false, adapters, output), tsDone) << output;
    EXPECT_EQ(NamesIn(in.path()), std::set<std::string>{"cut_a.txt"});
    EXPECT_NE(output.find("earlier run"), std::string::npos) << output;
}

TEST_F(ExtractionTest, WithoutAnArchiverNothingIsTouched) {
    const std::string file = in / "f.zi";
    WriteTextFile(file, "x");
    EXPECT_EQ(ExtractArchive(file, false, adapters, output), tsFailed);
    EXPECT_TRUE(output.empty());
    EXPECT_EQ(NamesIn(in.path()), std::set<std::string>{"f.zi"});
    EXPECT_TRUE(NamesIn(tmp.path()).empty());
}

TEST_F(ExtractionTest, ACorruptArchiveFailsAndStays) {
    const std::string archive = in / "bad.zip";
    WriteTextFile(archive, "PK\x03\x04 no archive");
    ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(archive)), 0);
    EXPECT_EQ(ExtractArchive(archive, false, adapters, output), tsFailed);
    EXPECT_NE(output.find("rror"), std::string::npos) << output;
    EXPECT_EQ(NamesIn(in.path()), std::set<std::string>{"bad.zip"});
    EXPECT_TRUE(NamesIn(tmp.path()).empty());
}

TEST_F(ExtractionTest, AFreshArchiveWaitsWithoutRunningAnArchiver) {
    WriteTextFile(work / "a.txt", "a");
    const std::string archive = in / "fresh.zip";
    // Fresh means written less than 2 s before the look: on a machine too
    // busy to look within that, the archive is written again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        for (const std::string& name : NamesIn(in.path())) {
            fs::remove_all(in / name);
        }
        ASSERT_EQ(
            Shell("cd " + ShellQuote(work.path()) + " && zip -q " + ShellQuote(archive) + " a.txt"),
            0);
        const auto written = fs::last_write_time(archive);
        output.clear();
        const TargetState state = ExtractArchive(archive, false, adapters, output);
        if (fs::file_time_type::clock::now() - written >= std::chrono::milliseconds(1500)) {
            continue;
        }
        EXPECT_EQ(state, tsNotReady);
        EXPECT_TRUE(output.empty()) << "no archiver ran, so nothing is logged";
        EXPECT_EQ(NamesIn(in.path()), std::set<std::string>{"fresh.zip"});
        return;
    }
    FAIL() << "never looked at within 1.5 s of a write";
}

// An LZH archive cut at an entry boundary reads as complete, so one picked up
// while it is still being copied in would lose its tail. It must only ever
// come apart whole.
TEST_F(ExtractionTest, AGrowingArchiveIsNeverUnpackedInPart) {
    for (int i = 0; i < 6; ++i) {
        WriteTextFile(work / ("f" + std::to_string(i) + ".txt"), std::string(20000 + i, 'a' + i));
    }
    const std::string whole = work / "whole.lzh";
    ASSERT_EQ(Shell("cd " + ShellQuote(work.path()) +
                    " && jlha aq whole.lzh f0.txt f1.txt f2.txt "
                    "f3.txt f4.txt f5.txt"),
              0);
    const std::string content = ReadTextFile(whole);
    const std::string archive = in / "growing.lzh";

    std::atomic<bool> written{false};
    std::thread copier([&] {
        // Copied in slowly, in pieces, as over a slow network.
        FILE* out = std::fopen(archive.c_str(), "wb");
        const std::size_t piece = content.size() / 8 + 1;
        for (std::size_t at = 0; at < content.size(); at += piece) {
            std::fwrite(content.data() + at, 1, std::min(piece, content.size() - at), out);
            std::fflush(out);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        std::fclose(out);
        written = true;
    });
    TargetState state = tsFailed;
    for (int attempt = 0; attempt < 400 && state != tsDone; ++attempt) {
        output.clear();
        state = ExtractArchive(archive, false, adapters, output);
        if (state != tsDone) {
            for (const std::string& name : NamesIn(in.path())) {
                EXPECT_EQ(name, "growing.lzh") << "placed while the archive was still growing";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    copier.join();
    ASSERT_EQ(state, tsDone) << output;
    EXPECT_TRUE(written);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ReadTextFile(in / ("growing_f" + std::to_string(i) + ".txt")),
                  std::string(20000 + i, 'a' + i));
    }
}

TEST_F(ExtractionTest, AFullFileSystemLeavesTheArchiveAndNothingPlaced) {
    const SmallDisk disk("size=1m");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here: " << disk.error();
    }
    const TempDir& small = disk.folder();

    // The archive is small on the small file system; what it holds is not.
    WriteTextFile(work / "a-small.txt", "fits");
    WriteTextFile(work / "b-big.bin", std::string(1536 * 1024, 'x'));
    const std::string archive = small / "big.zip";
    ASSERT_EQ(Shell("cd " + ShellQuote(work.path()) + " && zip -q -9 " + ShellQuote(archive) +
                    " a-small.txt b-big.bin && touch -d '-1 minute' " + ShellQuote(archive)),
              0);
    EXPECT_EQ(ExtractArchive(archive, false, adapters, output), tsFailed);
    // Refused from what it declares before anything was decoded.
    EXPECT_NE(output.find("Error: the archive declares 2 entries of 1572868 bytes, which would "
                          "leave less than the reserve"),
              std::string::npos)
        << output;
    EXPECT_EQ(NamesIn(small.path()), std::set<std::string>{"big.zip"});
}

TEST_F(ExtractionTest, DeepFoldersWithLongNamesStillComeApart) {
    std::string relative;
    for (int level = 0; level < 20; ++level) {
        relative += "folder-with-a-rather-long-name-" + std::to_string(level) + "/";
    }
    relative += "leaf.txt";
    WriteTextFile(work / relative, "deep");
    const std::string archive =
        Pack("zip -qr " + ShellQuote(in / "deep.zip") + " folder-with-a-rather-long-name-0",
             in / "deep.zip");
    ASSERT_EQ(ExtractArchive(archive, false, adapters, output), tsDone) << output;
    const auto names = NamesIn(in.path());
    ASSERT_EQ(names.size(), 1u);
    const std::string name = *names.begin();
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.starts_with("deep_folder-with-a-rather-long-name-0_"));
    EXPECT_TRUE(name.ends_with(".txt"));
    EXPECT_EQ(ReadTextFile(in / name), "deep");
}

} // namespace

namespace {

// Files more than 4096 bytes below the scratch folder, which no path-based
// call can reach; written by Python's zip writer, which needs no such tree on disk.
std::string DeepArchive(const std::string& archive, const std::string& topName) {
    const std::string script = "import sys, zipfile\n"
                               "deep = '/'.join('level%02d-' % i + 'x' * 240 for i in range(18))\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                               "    z.writestr(sys.argv[2], 'top')\n"
                               "    z.writestr(deep + '/a.txt', 'deep a')\n"
                               "    z.writestr(deep + '/more/b.txt', 'deep b')\n";
    EXPECT_EQ(Shell("python3 -c " + ShellQuote(script) + " " + ShellQuote(archive) + " " +
                    ShellQuote(topName) + " && touch -d '-1 minute' " + ShellQuote(archive)),
              0);
    return archive;
}

TEST_F(ExtractionTest, FilesDeeperThanAnyPathAreAllPlacedAndTheScratchFolderGoes) {
    const std::string archive = DeepArchive(in / "deep.zip", "top.txt");
    ASSERT_EQ(ExtractArchive(archive, false, adapters, output), tsDone) << output;
    std::set<std::string> contents;
    for (const std::string& name : NamesIn(in.path())) {
        EXPECT_LE(name.size(), 255u);
        contents.insert(ReadTextFile(in / name));
    }
    EXPECT_EQ(contents, (std::set<std::string>{"top", "deep a", "deep b"}));
    EXPECT_FALSE(Exists(archive));
    // A folder under a flattened name gives its file a counter name; the
    // scratch folder still goes.
    const std::string again = DeepArchive(in / "again.zip", "top.txt");
    fs::create_directory(in / "again_top.txt");
    output.clear();
    ASSERT_EQ(ExtractArchive(again, false, adapters, output), tsDone) << output;
    EXPECT_EQ(ReadTextFile(in / "again_top0000.txt"), "top");
    EXPECT_EQ(NamesIn(in.path()).size(), 7u)
        << "three placed before, three now, the folder: the scratch folder went";
}

TEST_F(ExtractionTest, ABombOntoASmallWatchedDiskLeavesTheArchiveAndTheReserve) {
    const SmallDisk disk("size=48m");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here: " << disk.error();
    }
    const TempDir& small = disk.folder();
    const std::uint64_t reserve = 16 << 20;
    setenv("AUTOUNPACK_FREE_RESERVE_BYTES", std::to_string(reserve).c_str(), 1);
    struct Restore {
        ~Restore() { unsetenv("AUTOUNPACK_FREE_RESERVE_BYTES"); }
    } restore;

    // 40 MB of zeros in a few kilobytes; the scratch folder lies on the big disk.
    for (int i = 0; i < 4; ++i) {
        WriteTextFile(work / ("zeros" + std::to_string(i)), std::string(10 << 20, '\0'));
    }
    const std::string archive = small / "bomb.zip";
    ASSERT_EQ(Shell("cd " + ShellQuote(work.path()) + " && zip -q -9 " + ShellQuote(archive) +
                    " zeros0 zeros1 zeros2 zeros3 && touch -d '-1 minute' " + ShellQuote(archive)),
              0);
    EXPECT_EQ(ExtractArchive(archive, false, adapters, output), tsFailed);
    // Refused from the sizes it declares, before anything was decoded.
    EXPECT_NE(output.find("Error: the archive declares 4 entries of 41943040 bytes, which would "
                          "leave less than the reserve of 16 MiB free on the archive's "
                          "disk."),
              std::string::npos)
        << output;
    EXPECT_EQ(NamesIn(small.path()), std::set<std::string>{"bomb.zip"});
    EXPECT_GE(platform::FreeBytes(small.path()).value_or(0), reserve);
    // Only the small disk's own folder lies in the temporary folder.
    EXPECT_EQ(NamesIn(tmp.path()),
              std::set<std::string>{fs::path(small.path()).filename().string()});
}

TEST_F(ExtractionTest, AnArchiveLargerThanTheTemporaryFolderComesApartBesideIt) {
    const SmallDisk disk("size=1m");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here: " << disk.error();
    }
    const TmpDirOverride smallTemporaryFolder(disk.folder().path());
    ASSERT_EQ(Shell("head -c 4194304 /dev/urandom > " + ShellQuote(work / "r.bin")), 0);
    const std::string archive =
        Pack("zip -q -0 " + ShellQuote(in / "big.zip") + " r.bin", in / "big.zip");
    ASSERT_EQ(ExtractArchive(archive, false, adapters, output), tsDone) << output;
    EXPECT_EQ(NamesIn(in.path()), std::set<std::string>{"big_r.bin"});
    EXPECT_EQ(ReadTextFile(in / "big_r.bin"), ReadTextFile(work / "r.bin"));
    EXPECT_TRUE(NamesIn(disk.folder().path()).empty());
}

// A scratch folder as a killed run leaves it beside an archive in folder:
// marked, unlocked, full.
std::string OrphanScratchFolderIn(const std::string& folder) {
    const pid_t child = fork();
    if (child == 0) {
        const auto beside = platform::Folder::Open(folder);
        const ScratchFolder orphan(beside ? &*beside : nullptr);
        WriteTextFile(orphan.path() + "left/behind.txt", "by a killed run");
        _exit(orphan.path().empty() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const std::string& entry : NamesIn(folder)) {
        if (IsScratchFolderName(entry)) {
            return folder + "/" + entry;
        }
    }
    return {};
}

// A folder of the user's that holds a marker their own program could have
// written (unpacked from an archive that held one): it names the folder's own
// device and inode as markers once did, or carries a signature of its own.
void MarkAsTheUserCould(const std::string& folder, bool signedToo) {
    WriteTextFile(folder + "/files/keep.txt", "the user's");
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    const std::string marker = folder + "/.autounpack-scratch";
    WriteTextFile(marker, signedToo ? "autounpack scratch folder 2\n" + std::to_string(st.st_ino) +
                                          " 1 " + std::string(64, 'a') + "\n"
                                    : "autounpack scratch folder\n" + std::to_string(st.st_dev) +
                                          " " + std::to_string(st.st_ino) + "\n");
    ASSERT_EQ(chmod(marker.c_str(), 0600), 0);
}

TEST_F(ExtractionTest, OrphanScratchFoldersBesideAnArchiveGoBeforeItAndLookAlikesStay) {
    const std::string orphan = OrphanScratchFolderIn(in.path());
    ASSERT_FALSE(orphan.empty());
    ASSERT_TRUE(Exists(orphan + "/files/left/behind.txt"));
    // Another copy's, at work; the user's own named like one; a copy of one.
    const auto folder = platform::Folder::Open(in.path());
    const ScratchFolder live(&*folder);
    ASSERT_EQ(live.path().find(in.path()), std::string::npos) << "reached through its handle";
    WriteTextFile(in / ".autounpack-scratch.photos/img.jpg", "a photo");
    ASSERT_EQ(
        Shell("cp -a " + ShellQuote(orphan) + " " + ShellQuote(in / ".autounpack-scratch.copied")),
        0);
    MarkAsTheUserCould(in / ".autounpack-scratch.mine", false);
    MarkAsTheUserCould(in / ".autounpack-scratch.signed", true);

    WriteTextFile(work / "a.txt", "a");
    const std::string archive =
        Pack("zip -q " + ShellQuote(in / "pack.zip") + " a.txt", in / "pack.zip");
    ASSERT_EQ(ExtractArchive(archive, false, adapters, output), tsDone) << output;
    EXPECT_FALSE(Exists(orphan));
    EXPECT_TRUE(Exists(live.path() + "."));
    EXPECT_EQ(ReadTextFile(in / ".autounpack-scratch.photos/img.jpg"), "a photo");
    EXPECT_TRUE(Exists(in / ".autounpack-scratch.copied/files/left/behind.txt"));
    EXPECT_EQ(ReadTextFile(in / ".autounpack-scratch.mine/files/keep.txt"), "the user's");
    EXPECT_EQ(ReadTextFile(in / ".autounpack-scratch.signed/files/keep.txt"), "the user's");
    EXPECT_EQ(ReadTextFile(in / "pack_a.txt"), "a");
}

// Earlier runs wrote markers with decimal inode numbers (form 2): such an
// orphan still goes, and one whose signature is not over its own inodes stays.
TEST_F(ExtractionTest, AnOrphanMarkedByAnEarlierRunWithInodesGoes) {
    const std::string orphan = OrphanScratchFolderIn(in.path());
    const std::string moved = in / ".autounpack-scratch.moved";
    ASSERT_EQ(Shell("cp -a " + ShellQuote(orphan) + " " + ShellQuote(moved)), 0);
    std::string reason;
    const std::string key = PlacementKey(reason);
    ASSERT_FALSE(key.empty()) << reason;
    for (const std::string& folder : {orphan, moved}) {
        struct stat self {};
        struct stat parent {};
        ASSERT_EQ(stat(orphan.c_str(), &self), 0);
        ASSERT_EQ(stat(in.path().c_str(), &parent), 0);
        const std::string text = "autounpack scratch folder 2\n" + std::to_string(self.st_ino) +
                                 " " + std::to_string(parent.st_ino);
        const std::string marker = folder + "/.autounpack-scratch";
        ASSERT_EQ(unlink(marker.c_str()), 0);
        WriteTextFile(marker, text + " " + SignWithKey(key, text) + "\n");
        ASSERT_EQ(chmod(marker.c_str(), 0600), 0);
    }
    const auto folder = platform::Folder::Open(in.path());
    const std::vector<std::string> names{fs::path(orphan).filename(), fs::path(moved).filename()};
    EXPECT_EQ(RemoveOrphanScratchFolders(*folder, names), 1);
    EXPECT_FALSE(Exists(orphan));
    EXPECT_TRUE(Exists(moved + "/files/left/behind.txt")) << "signed for another folder";
}

// The real zip adapter; whoever writes the archive's folder moves the
// scratch folder away and puts a link to another folder in its place just
// before the archiver starts.
class ScratchSwappedForALink : public TArchieverDll7zip32 {
public:
    ScratchSwappedForALink(std::string folder, std::string victim)
        : folder_(std::move(folder)), victim_(std::move(victim)) {}
    bool ExtractParts(const std::vector<std::string>& Parts, const std::string& DestDir,
                      std::string& Output) override {
        for (const std::string& name : NamesIn(folder_)) {
            if (IsScratchFolderName(name)) {
                fs::rename(folder_ + "/" + name, folder_ + "/moved");
                fs::create_directory_symlink(victim_, folder_ + "/" + name);
                swapped = true;
            }
        }
        return TArchieverDll7zip32::ExtractParts(Parts, DestDir, Output);
    }
    bool swapped = false;

private:
    std::string folder_;
    std::string victim_;
};

TEST_F(ExtractionTest, AScratchFolderSwappedForALinkStillTakesTheFilesAndNothingLandsElsewhere) {
    TempDir victim("victim");
    WriteTextFile(victim / "files/keep.txt", "the user's");
    WriteTextFile(work / "d/a.txt", "a");
    WriteTextFile(work / "b.txt", "b");
    const std::string archive =
        Pack("zip -qr " + ShellQuote(in / "pack.zip") + " d b.txt", in / "pack.zip");
    ScratchSwappedForALink swapping(in.path(), victim.path());
    ASSERT_EQ(ExtractArchive(archive, false, {&swapping, &lzh, &cab}, output), tsDone) << output;
    ASSERT_TRUE(swapping.swapped);
    EXPECT_EQ(ReadTextFile(in / "pack_d_a.txt"), "a");
    EXPECT_EQ(ReadTextFile(in / "pack_b.txt"), "b");
    EXPECT_EQ(NamesIn(victim.path()), std::set<std::string>{"files"});
    EXPECT_EQ(NamesIn(victim / "files"), std::set<std::string>{"keep.txt"});
    EXPECT_EQ(ReadTextFile(victim / "files/keep.txt"), "the user's");
}

// The real zip adapter; another user of the shared folder puts a link to
// the user's private archive under the archive's name once it is claimed,
// and the archive back once the archiver is done.
class ArchiveSwappedForALink : public TArchieverDll7zip32 {
public:
    ArchiveSwappedForALink(std::string archive, std::string secret)
        : archive_(std::move(archive)), secret_(std::move(secret)) {}
    bool ExtractParts(const std::vector<std::string>& Parts, const std::string& DestDir,
                      std::string& Output) override {
        fs::rename(archive_, archive_ + ".away");
        fs::create_symlink(secret_, archive_);
        const bool done = TArchieverDll7zip32::ExtractParts(Parts, DestDir, Output);
        fs::remove(archive_);
        fs::rename(archive_ + ".away", archive_);
        return done;
    }

private:
    std::string archive_;
    std::string secret_;
};

TEST_F(ExtractionTest, AnArchiveSwappedForALinkAfterItsClaimIsStillTheOneUnpacked) {
    TempDir home("home");
    WriteTextFile(home / "secret.txt", "only mine");
    ASSERT_EQ(Shell("cd " + ShellQuote(home.path()) + " && zip -q secret.zip secret.txt"), 0);
    WriteTextFile(work / "b.txt", "b");
    const std::string archive =
        Pack("zip -q " + ShellQuote(in / "pack.zip") + " b.txt", in / "pack.zip");
    ArchiveSwappedForALink swapping(archive, home / "secret.zip");
    ASSERT_EQ(ExtractArchive(archive, false, {&swapping, &lzh, &cab}, output), tsDone) << output;
    EXPECT_EQ(NamesIn(in.path()), std::set<std::string>{"pack_b.txt"});
    EXPECT_EQ(ReadTextFile(in / "pack_b.txt"), "b");
}

// A scratch folder as a killed run leaves it: marked, unlocked, full, and
// with the last archive's folders set aside and not yet removed.
std::string OrphanScratchFolder(const std::string& executable) {
    platform::OverrideExecutablePathForTesting(executable);
    const pid_t child = fork();
    if (child == 0) {
        ScratchFolder orphan;
        WriteTextFile(orphan.path() + "earlier/deep/behind.txt", "by the archive before");
        if (!orphan.SetAside()) {
            _exit(1);
        }
        WriteTextFile(orphan.path() + "left/behind.txt", "by a killed run");
        _exit(orphan.path().empty() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    platform::OverrideExecutablePathForTesting("");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string name = fs::path(executable).filename().string() + ".";
    for (const std::string& entry : NamesIn(GetTempDir())) {
        if (entry.starts_with(name)) {
            return GetTempDir() + entry;
        }
    }
    return {};
}

TEST_F(ExtractionTest, OrphanScratchFoldersOfEitherProgramGoAndLookAlikesStay) {
    const ScratchFolder live;
    ASSERT_FALSE(live.path().empty()) << live.reason();
    const std::string window = OrphanScratchFolder(tmp / "home/autounpack");
    const std::string headless = OrphanScratchFolder(tmp / "home/autounpack-cli");
    const std::string loose = OrphanScratchFolder(tmp / "home/other");
    ASSERT_FALSE(window.empty() || headless.empty() || loose.empty());
    // The user's own: named like one, a copy of one, one whose marker others may write.
    WriteTextFile(tmp / (ScratchPrefix() + "photos/2024/img.jpg"), "a photo");
    ASSERT_EQ(Shell("cp -a " + ShellQuote(window) + " " + ShellQuote(tmp / "copied")), 0);
    ASSERT_EQ(chmod((loose + "/.autounpack-scratch").c_str(), 0666), 0);
    MarkAsTheUserCould(tmp / (ScratchPrefix() + "mine"), false);

    EXPECT_EQ(RemoveOrphanScratchFolders(), 2);
    EXPECT_EQ(ReadTextFile(tmp / (ScratchPrefix() + "mine/files/keep.txt")), "the user's");
    EXPECT_FALSE(Exists(window));
    EXPECT_FALSE(Exists(headless)) << "each program sweeps the other's";
    EXPECT_TRUE(Exists(live.path()));
    EXPECT_TRUE(Exists(loose + "/files/left/behind.txt"));
    EXPECT_TRUE(Exists(tmp / (ScratchPrefix() + "photos/2024/img.jpg")));
    EXPECT_TRUE(Exists(tmp / "copied/files/left/behind.txt"));
}

} // namespace
