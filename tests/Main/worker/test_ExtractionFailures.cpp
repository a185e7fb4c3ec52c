// The extraction step's own failures: an archive that changed while it was
// unpacked, and a scratch folder that cannot be made anywhere. Either leaves the
// archive where it was and nothing placed.
#include "Main/Extraction.h"
#include "unit_archive/ArchieverDllVariants.h"

#include "FolderNames.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The real zip adapter; the archive is written to once the archiver has
// read it, as a second copy arriving over the first would.
class ZipWrittenMeanwhile : public TArchieverDll7zip32 {
public:
    bool ExtractParts(const std::vector<std::string>& Parts, const std::string& DestDir,
                      std::string& Output) override {
        const bool done = TArchieverDll7zip32::ExtractParts(Parts, DestDir, Output);
        const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        utimensat(AT_FDCWD, Parts.front().c_str(), times, 0);
        return done;
    }
};

class ExtractionFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTextFile(work / "a.txt", "a");
        WriteTextFile(work / "b.txt", "b");
        EXPECT_EQ(Shell("cd " + ShellQuote(work.path()) + " && zip -q -X " + ShellQuote(archive) +
                        " a.txt b.txt && touch -d '-1 minute' " + ShellQuote(archive)),
                  0);
    }

    TempDir tmp{"tmp"};
    TempDir work{"work"};
    TempDir in{"in"};
    const std::string archive = in / "pack.zip";
    TArchieverDllUnlha32 lzh;
    TArchieverDllCab32 cab;
    std::string output;
};

TEST_F(ExtractionFailureTest, AnArchiveThatChangedWhileItWasUnpackedTakesItsFilesBack) {
    const TmpDirOverride scratchHere(tmp.path());
    ZipWrittenMeanwhile zip;
    EXPECT_EQ(ExtractArchive(archive, false, {&zip, &lzh, &cab}, output), tsFailed);
    EXPECT_NE(output.find("Error: the archive changed while it was unpacked"), std::string::npos)
        << output;
    EXPECT_EQ(NamesIn(in.path()), std::set<std::string>{"pack.zip"});
    EXPECT_TRUE(NamesIn(tmp.path()).empty());

    // Once it has settled again it comes apart as usual.
    ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(archive)), 0);
    TArchieverDll7zip32 plainZip;
    output.clear();
    ASSERT_EQ(ExtractArchive(archive, false, {&plainZip, &lzh, &cab}, output), tsDone) << output;
    EXPECT_EQ(NamesIn(in.path()), (std::set<std::string>{"pack_a.txt", "pack_b.txt"}));
}

// A folder that takes no new names for a test's life: mounted read-only over
// itself where that can be done, else without write rights (which bind all
// but root).
class NoNewNames {
public:
    explicit NoNewNames(const std::string& folder) : folder_(folder) {
        mounted_ = mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (mounted_ && mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                              nullptr) != 0) {
            umount(folder.c_str());
            mounted_ = false;
        }
        if (!mounted_) {
            chmod(folder.c_str(), 0555);
        }
    }
    ~NoNewNames() {
        if (mounted_) {
            umount(folder_.c_str());
        } else {
            chmod(folder_.c_str(), 0755);
        }
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

TEST_F(ExtractionFailureTest, AScratchFolderThatCannotBeMadeFailsWithoutRunningTheArchiver) {
    // Neither beside the archive nor in the temporary folder, below a regular
    // file, where no folder can ever be made.
    WriteTextFile(tmp / "file", "x");
    const TmpDirOverride scratchHere(tmp / "file/below");
    const NoNewNames readOnly(in.path());
    TArchieverDll7zip32 zip;
    EXPECT_EQ(ExtractArchive(archive, false, {&zip, &lzh, &cab}, output), tsFailed);
    EXPECT_TRUE(output.starts_with("Error: ")) << output;
    EXPECT_EQ(output.find("OUTPUT:"), std::string::npos) << "no archiver ran";
    EXPECT_EQ(NamesIn(in.path()), std::set<std::string>{"pack.zip"});
}

} // namespace
