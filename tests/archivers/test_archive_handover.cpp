// The helper reads exactly the file its caller opened and checked: the
// program hands over its own descriptor, and whatever takes the archive's name
// meanwhile (a link to another user's archive, a pipe) is never read.

#include "ModuleCall.h"
#include "TempDir.h"
#include "UnpackProtocol.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace up = unpack_protocol;

namespace {

std::string Nested() {
    return std::string(AUTOUNPACK_TEST_DATA) + "/zip/nested.zip";
}

// A zip of one file, secret.txt, standing for what another user must not get at.
std::string WriteSecret(const TempDir& dir) {
    WriteTextFile(dir / "secret.txt", "only mine");
    EXPECT_EQ(Shell("cd " + ShellQuote(dir.path()) + " && zip -q secret.zip secret.txt"), 0);
    fs::remove(dir / "secret.txt");
    return dir / "secret.zip";
}

std::string ExtractLine(const std::string& archive, const std::string& destination) {
    return "x -hide " + Quote(archive) + " -o" + Quote(destination + "/");
}

// What the archive's name leads to when the module is called with it.
TEST(ArchiveHandOver, ANameThatIsNoRegularFileIsRefusedAtOnceAndNothingIsRead) {
    TempDir dir("handover");
    const std::string secret = WriteSecret(dir);
    fs::create_symlink(secret, dir / "link.zip");
    ASSERT_EQ(mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
    struct Case {
        std::string archive;
        const char* says;
    };
    const Case cases[] = {
        {dir / "link.zip", "it is a link, which is never followed"},
        // No writer ever comes: opening it by name would wait out the time limit.
        {dir / "pipe.zip", "it is not a regular file"},
        {dir / "missing.zip", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const auto start = std::chrono::steady_clock::now();
        const std::string report =
            CallEntry(ArchiverModule::SevenZip, ExtractLine(c.archive, dir / "out"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        EXPECT_EQ(report, std::string("Error: the archive cannot be opened: ") + c.says + ".\r\n");
        EXPECT_FALSE(fs::exists(dir / "out/secret.txt"));
    }
}

// The program names the claimed file through its own descriptor: a link put
// under the archive's name after the claim leads nowhere.
TEST(ArchiveHandOver, TheClaimedFileIsReadWhateverTakesItsNameMeanwhile) {
    TempDir shared("shared");
    TempDir home("home");
    const std::string secret = WriteSecret(home);
    const std::string archive = shared / "pack.zip";
    fs::copy_file(Nested(), archive);
    const int claimed = open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(claimed, 0);
    fs::rename(archive, shared / "moved.zip");
    fs::create_symlink(secret, archive);

    const std::string handle =
        "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(claimed);
    EXPECT_EQ(ExtractWith(ArchiverModule::SevenZip, handle, shared / "out"),
              "4 files, 4 folders, 9206 bytes written.\r\n");
    close(claimed);
    EXPECT_FALSE(fs::exists(shared / "out/secret.txt"));
    ASSERT_EQ(Shell("mkdir " + ShellQuote(shared / "ref") + " && cd " + ShellQuote(shared / "ref") +
                    " && bsdtar -xf " + ShellQuote(Nested())),
              0);
    EXPECT_EQ(HashTree(shared / "out"), HashTree(shared / "ref"));
}

// The helper itself never opens an archive by a name it is given.
TEST(ArchiveHandOver, TheHelperTakesNoArchiveByName) {
    TempDir dir("handover");
    const std::string helper = ModulePath(up::kHelperName);
    for (const std::string& word : {Nested(), std::string("fd:1"), std::string("fd:x")}) {
        SCOPED_TRACE(word);
        const std::string report =
            ShellOutput(ShellQuote(helper) + " extract zip " + ShellQuote(word) + " " +
                        ShellQuote(dir / "out") + " 3<" + ShellQuote(Nested()) + " | tr -d '\\0'");
        EXPECT_EQ(report, "Error: the archive cannot be opened: the archive was not handed over "
                          "as an open file.\r\n1");
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

} // namespace
