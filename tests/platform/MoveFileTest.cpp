/*
 * Checks that moving a file gives the same result whether source and target share a file system,
 * where a rename is enough, or not, where the content has to be copied. The fixture pairs a
 * temporary folder with one under /dev/shm; tests that need the second are skipped when it is
 * missing or on the same device. The failure tests look at the error text first and then at both
 * ends: no target may appear and the source must survive.
 */
#include "platform/FileOperations.h"

#include "ChildProcess.h"
#include "TempDir.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The status starts zeroed, so a path that cannot be examined gives zeros in its fields and no
// error.
struct stat StatusOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status;
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// A scratch folder on another file system than the test's own, or none.
class OtherFileSystemDir {
public:
    explicit OtherFileSystemDir(const std::string& beside) {
        // mkdtemp writes the chosen name over the six X characters, so it needs a string that may
        // be changed.
        std::string pattern = "/dev/shm/au-move-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        path_ = pattern;
        // Equal device numbers mean a plain rename would do and the copying would go untested. The
        // folder is then given up, and the empty path_ marks it as not available.
        if (StatusOf(path_).st_dev == StatusOf(beside).st_dev) {
            Remove();
        }
    }
    ~OtherFileSystemDir() { Remove(); }

    bool available() const { return !path_.empty(); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    // Clearing the path makes a second call harmless: after the constructor has given the folder
    // up, the destructor finds an empty path and removes nothing. The error code keeps remove_all
    // from throwing in the destructor.
    void Remove() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        path_.clear();
    }
    std::string path_;
};

// GTEST_SKIP returns from the function it stands in, so this has to be used in the test body
// itself and not in a helper.
#define REQUIRE_OTHER_FILE_SYSTEM(other)                                                           \
    if (!(other).available())                                                                      \
    GTEST_SKIP() << "no second file system: /dev/shm is missing or shares the temporary folder's"

class MoveFileTest : public ::testing::Test {
protected:
    // Must stay ahead of the other folder, whose constructor compares devices with this one.
    TempDir dir{"move"};
    OtherFileSystemDir other{dir.path()};
};

TEST_F(MoveFileTest, RenamesOnOneFileSystem) {
    WriteTextFile(dir / "from", "content");
    ASSERT_TRUE(platform::MoveFile(dir / "from", dir / "to"));
    EXPECT_FALSE(Exists(dir / "from"));
    EXPECT_EQ(ReadTextFile(dir / "to"), "content");
}

TEST_F(MoveFileTest, CopiesAcrossFileSystemsKeepingModeAndTimes) {
    REQUIRE_OTHER_FILE_SYSTEM(other);
    const std::string from = other / "from";
    WriteTextFile(from, std::string(300000, 'z'));
    ::chmod(from.c_str(), 0640);
    // Access time first, then modification time. The 777 nanoseconds catch a copy that keeps whole
    // seconds only.
    const timespec times[2] = {{1100000000, 5}, {1200000000, 777}};
    ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);

    ASSERT_TRUE(platform::MoveFile(from, dir / "to")) << platform::LastErrorText();
    EXPECT_FALSE(Exists(from));
    struct stat moved = StatusOf(dir / "to"); // before reading, which may touch the access time
    EXPECT_EQ(moved.st_mode & 07777, 0640u);
    EXPECT_EQ(moved.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(moved.st_mtim.tv_nsec, 777);
    EXPECT_EQ(moved.st_atim.tv_sec, 1100000000);
    EXPECT_EQ(ReadTextFile(dir / "to"), std::string(300000, 'z'));
}

TEST_F(MoveFileTest, NeverReplacesAnExistingFile) {
    WriteTextFile(dir / "to", "old");
    // The case within one file system runs everywhere; the case across two joins it only where a
    // second one exists.
    std::vector<std::string> sources = {dir / "from"};
    if (other.available()) {
        sources.push_back(other / "from");
    }
    for (const std::string& from : sources) {
        SCOPED_TRACE(from);
        WriteTextFile(from, "new");
        EXPECT_FALSE(platform::MoveFile(from, dir / "to"));
        EXPECT_EQ(platform::LastErrorText(), "File exists");
        EXPECT_EQ(ReadTextFile(from), "new");
        EXPECT_EQ(ReadTextFile(dir / "to"), "old");
    }
}

TEST_F(MoveFileTest, FailsWithTheReasonAndLeavesNothingBehind) {
    REQUIRE_OTHER_FILE_SYSTEM(other);
    ::mkdir((other / "folder").c_str(), 0755);
    WriteTextFile(other / "folder/inner", "x");
    WriteTextFile(other / "file", "x");
    // The sources and targets lie on one or on two file systems, so a missing file must give the
    // same reason from the rename and from the copy. A folder is refused when it would have to be
    // copied.
    struct Case {
        std::string from;
        std::string to;
        const char* reason;
    } cases[] = {
        {dir / "missing", dir / "to", "No such file or directory"},
        {other / "missing", dir / "to", "No such file or directory"},
        {dir / "missing", dir / "no-folder/to", "No such file or directory"},
        {other / "file", dir / "no-folder/to", "No such file or directory"},
        {other / "folder", dir / "to", "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        EXPECT_FALSE(platform::MoveFile(c.from, c.to));
        EXPECT_EQ(platform::LastErrorText(), c.reason);
        EXPECT_FALSE(Exists(c.to));
    }
    EXPECT_TRUE(Exists(other / "folder/inner"));
    EXPECT_TRUE(Exists(other / "file"));
}

// A write that fails halfway: the child may write no more than 64 KiB per file.
TEST_F(MoveFileTest, CopyThatFailsHalfwayLeavesNoPartialFile) {
    REQUIRE_OTHER_FILE_SYSTEM(other);
    const std::string from = other / "big";
    const std::string to = dir / "big";
    WriteTextFile(from, std::string(1 << 20, 'b'));

    // The limit holds for a whole process and a lowered hard limit cannot be raised again without
    // privilege, so it is set in a child.
    int outcome = RunInChild([&] {
        // By default this signal kills the process at the limit; ignored, it lets the write fail
        // with an error that MoveFile can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 3;
        }
        if (platform::MoveFile(from, to)) {
            return 1;
        }
        return platform::LastErrorText() == "File too large" ? 0 : 2;
    });
    EXPECT_EQ(outcome, 0) << "1: the move succeeded, 2: another reason, 3: no limit";
    EXPECT_FALSE(Exists(to));
    EXPECT_EQ(StatusOf(from).st_size, 1 << 20);
}

} // namespace
