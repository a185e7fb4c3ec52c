/*
 * Checks what platform::GetFileAttributes, FileExists and DirectoryExists say of real files,
 * folders and links. The fixture lays out one entry for each kind, and a table pairs each path
 * with the flags expected of it. Size and modification time have a test of their own, which first
 * sets a known time.
 */
#include "platform/FileAttributes.h"

#include "TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One row of the table: a path relative to the fixture's folder and the flags expected for it.
struct AttributeCase {
    const char* path;
    bool valid;
    bool directory;
    bool hidden;
    bool readOnly;
    bool symlink;
};

class FileAttributesTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTextFile(dir / "plain.txt", "hello");
        WriteTextFile(dir / "locked.txt", "x");
        ::chmod((dir / "locked.txt").c_str(), 0444);
        WriteTextFile(dir / ".hidden", "x");
        WriteTextFile(dir / "folder/.cache/inner", "x");
        ::symlink((dir / "folder").c_str(), (dir / "folder-link").c_str());
        ::symlink((dir / "plain.txt").c_str(), (dir / "file-link").c_str());
        ::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str());
    }

    TempDir dir{"attributes"};
};

TEST_F(FileAttributesTest, ReadsKindAndFlagsWithoutFollowingLinks) {
    // A slash at the end changes nothing, even after a link, where the system's own path lookup
    // would go on to the target. A dangling link is valid because the link itself exists. A path
    // that leads through a plain file counts as missing.
    const AttributeCase cases[] = {
        {"plain.txt", true, false, false, false, false},
        {"locked.txt", true, false, false, true, false},
        {".hidden", true, false, true, false, false},
        {"folder", true, true, false, false, false},
        {"folder/", true, true, false, false, false},
        {"folder/.cache", true, true, true, false, false},
        {"folder-link", true, false, false, false, true},
        {"folder-link/", true, false, false, false, true},
        {"file-link", true, false, false, false, true},
        {"dangling", true, false, false, false, true},
        {"missing", false, false, false, false, false},
        {"plain.txt/inside", false, false, false, false, false},
    };
    for (const AttributeCase& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = dir / c.path;
        platform::FileAttributes attributes = platform::GetFileAttributes(path);
        EXPECT_EQ(attributes.valid, c.valid);
        EXPECT_EQ(attributes.directory, c.directory);
        EXPECT_EQ(attributes.hidden, c.hidden);
        EXPECT_EQ(attributes.readOnly, c.readOnly);
        EXPECT_EQ(attributes.symlink, c.symlink);
        // A link counts as a file here whatever it points to: folder-link is valid and not a
        // directory, so FileExists is true and DirectoryExists false.
        EXPECT_EQ(platform::FileExists(path), c.valid && !c.directory);
        EXPECT_EQ(platform::DirectoryExists(path), c.valid && c.directory);
    }
}

TEST_F(FileAttributesTest, ReadsSizeAndModificationTime) {
    // The first entry is the access time, which UTIME_OMIT leaves alone. The second has an odd
    // nanosecond part, so a time cut to whole seconds would be noticed.
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "plain.txt").c_str(), times, 0), 0);

    platform::FileAttributes attributes = platform::GetFileAttributes(dir / "plain.txt");
    EXPECT_EQ(attributes.size, 5u);
    EXPECT_EQ(attributes.modified.seconds, 1000000000);
    EXPECT_EQ(attributes.modified.nanoseconds, 123456789);
}

} // namespace
