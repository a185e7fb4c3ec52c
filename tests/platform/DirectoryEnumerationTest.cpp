/*
 * Runs platform::EnumerateDirectory on a small real folder and checks which entries it gives, in
 * what order, what it returns, and that it leaves no descriptor open. Enumerate collects a full
 * pass for the tests, while the early-exit test passes callbacks that stop or throw. Descriptor
 * leaks show as a difference between two counts.
 */
#include "platform/DirectoryEnumeration.h"

#include "TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

// The result goes to opened when the caller asks for it, since an empty list alone cannot tell an
// empty folder from one that was not opened.
std::vector<platform::DirectoryEntry> Enumerate(const std::string& folder, bool* opened = nullptr) {
    std::vector<platform::DirectoryEntry> entries;
    bool result = platform::EnumerateDirectory(folder, [&](const platform::DirectoryEntry& entry) {
        entries.push_back(entry);
        return true;
    });
    if (opened != nullptr) {
        *opened = result;
    }
    return entries;
}

// The iterator's own descriptor on /proc/self/fd is counted as well. It is there in each count, so
// it cancels out when two are compared.
std::size_t OpenDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

class DirectoryEnumerationTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTextFile(dir / "a.txt", "a");
        WriteTextFile(dir / ".hidden", "h");
        WriteTextFile(dir / "sub/inner.txt", "i");
        ::symlink((dir / "sub").c_str(), (dir / "sub-link").c_str());
    }

    TempDir dir{"enumerate"};
};

TEST_F(DirectoryEnumerationTest, GivesEveryEntryButDotsInTheSystemsOrder) {
    bool opened = false;
    std::vector<platform::DirectoryEntry> entries = Enumerate(dir.path(), &opened);
    ASSERT_TRUE(opened);

    std::map<std::string, bool> kinds;
    std::ostringstream names;
    for (const platform::DirectoryEntry& entry : entries) {
        kinds[entry.name] = entry.directory;
        names << entry.name << '\n';
    }
    // The link to a folder is not reported as a folder, and sub/inner.txt is absent because only
    // one level is listed.
    const std::map<std::string, bool> expected = {
        {"a.txt", false}, {".hidden", false}, {"sub", true}, {"sub-link", false}};
    EXPECT_EQ(kinds, expected);
    // ls -f lists in the order readdir gives, "." and ".." included.
    std::string unsorted =
        ShellOutput("ls -f -a " + ShellQuote(dir.path()) + " | grep -v -x -e . -e ..");
    EXPECT_EQ(names.str(), unsorted);
}

TEST_F(DirectoryEnumerationTest, MissingFolderOrFileIsNotOpened) {
    for (const std::string& path : {dir / "missing", dir / "a.txt", std::string()}) {
        SCOPED_TRACE(path);
        // Starts as true, so the false expected below must come from the call.
        bool opened = true;
        EXPECT_TRUE(Enumerate(path, &opened).empty());
        EXPECT_FALSE(opened);
    }
}

TEST_F(DirectoryEnumerationTest, EndsEarlyAndClosesOnEveryPathOut) {
    const std::size_t before = OpenDescriptorCount();

    int visited = 0;
    // A callback that returns false ends the pass after one entry, yet the result is still true:
    // the folder was opened.
    EXPECT_TRUE(platform::EnumerateDirectory(dir.path(), [&](const platform::DirectoryEntry&) {
        ++visited;
        return false;
    }));
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(OpenDescriptorCount(), before);

    EXPECT_THROW(platform::EnumerateDirectory(dir.path(),
                                              [](const platform::DirectoryEntry&) -> bool {
                                                  throw std::runtime_error("x");
                                              }),
                 std::runtime_error);
    EXPECT_EQ(OpenDescriptorCount(), before);

    Enumerate(dir.path());
    EXPECT_EQ(OpenDescriptorCount(), before);
}

} // namespace
