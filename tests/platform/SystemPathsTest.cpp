/*
 * Checks the paths the program gets from the system: its temporary folder, new private folders,
 * its own executable and the free space at a path. The environment variable and the executable
 * override belong to the whole process, so the tests that change them put them back before the
 * next test runs. Private folders are made inside a scratch folder and examined on disk for type
 * and mode.
 */
#include "platform/SystemPaths.h"
#include "platform/FileOperations.h"

#include "TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace {

// Sets or clears TMPDIR for one scope.
class TmpDirVariable {
public:
    explicit TmpDirVariable(const char* value) {
        if (const char* old = std::getenv("TMPDIR")) {
            // Copied into a string, because the change below may invalidate the pointer from
            // getenv.
            saved_ = old;
        }
        if (value != nullptr) {
            ::setenv("TMPDIR", value, 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    ~TmpDirVariable() {
        // A variable that was not set before is removed again rather than left empty.
        if (saved_) {
            ::setenv("TMPDIR", saved_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    std::optional<std::string> saved_;
};

TEST(SystemPathsTest, TempPathIsAnAbsoluteFolderEndingInSlash) {
    // An empty or relative value counts as unset and gives /tmp/. The closing slash is added only
    // when it is missing, so both spellings of /var/scratch give the same text.
    const struct {
        const char* variable;
        const char* expected;
    } cases[] = {
        {nullptr, "/tmp/"},
        {"", "/tmp/"},
        {"relative/tmp", "/tmp/"},
        {"/var/scratch", "/var/scratch/"},
        {"/var/scratch/", "/var/scratch/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable == nullptr ? "(unset)" : c.variable);
        TmpDirVariable variable(c.variable);
        EXPECT_EQ(platform::TempPath(), c.expected);
    }
}

TEST(SystemPathsTest, PrivateDirectoriesAreNewAndOwnerOnly) {
    TempDir dir("private");
    // The parent is given once with and once without a closing slash; both must give a folder
    // inside it. Asking twice with the same prefix must give two different names.
    std::optional<std::string> first = platform::CreatePrivateDirectory(dir.path() + "/", "tool");
    std::optional<std::string> second = platform::CreatePrivateDirectory(dir.path(), "tool");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const std::string& made : {*first, *second}) {
        SCOPED_TRACE(made);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. The next check makes sure that something follows it.
        EXPECT_EQ(made.rfind(dir / "tool", 0), 0u);
        EXPECT_GT(made.size(), (dir / "tool").size());
        struct stat status {};
        // lstat reports a symbolic link as a link, so a link to a folder would not pass for a
        // folder here.
        ASSERT_EQ(::lstat(made.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0700u);
    }
    // Missing parents are made, for this user only.
    const auto deep = platform::CreatePrivateDirectory(dir / "missing/too/", "tool");
    ASSERT_TRUE(deep) << platform::LastErrorText();
    EXPECT_EQ(deep->rfind(dir / "missing/too/tool", 0), 0u);
    struct stat parent {};
    ASSERT_EQ(::lstat((dir / "missing").c_str(), &parent), 0);
    EXPECT_EQ(parent.st_mode & 07777, 0700u);
    // A parent that cannot be made fails with the reason.
    WriteTextFile(dir / "file", "");
    // The parent path leads through a regular file, so no folder can be made below it.
    EXPECT_FALSE(platform::CreatePrivateDirectory(dir / "file/sub/", "tool"));
    EXPECT_EQ(platform::LastErrorText(), "Not a directory");
}

TEST(SystemPathsTest, ExecutablePathCanBeRedirectedAndRestored) {
    const std::string real = platform::ExecutablePath();
    EXPECT_EQ(real.front(), '/');
    // The name of the test binary itself; renaming the build target means changing it here.
    EXPECT_EQ(real.substr(real.rfind('/')), "/platform_tests");

    platform::OverrideExecutablePathForTesting("/opt/test/autounpack");
    EXPECT_EQ(platform::ExecutablePath(), "/opt/test/autounpack");
    platform::OverrideExecutablePathForTesting("");
    EXPECT_EQ(platform::ExecutablePath(), real);
}

TEST(SystemPathsTest, FreeBytesOfAnExistingPathOnly) {
    TempDir dir("free");
    std::optional<std::uint64_t> free = platform::FreeBytes(dir.path());
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    // A missing path gives no value at all, which keeps it apart from a full disk with 0 bytes
    // free.
    EXPECT_FALSE(platform::FreeBytes(dir / "missing"));
}

} // namespace
