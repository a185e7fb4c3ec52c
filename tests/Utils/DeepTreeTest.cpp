// The tree walks on a tree far deeper than the open-file limit allows
// handles: listing, walking and deleting reach every level with a few
// handles, and a folder they cannot open makes them say so. Each case runs in
// a child with the limit lowered.
#include "Utils/TreeOperations.h"

#include "TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kLevels = 1500; // deeper than PATH_MAX allows as one path

// top.txt, then kLevels folders "d" with deep.txt at the bottom, made by handles.
void MakeDeepTree(const std::string& root) {
    WriteTextFile(root + "/top.txt", "top");
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < kLevels; ++level) {
        ASSERT_EQ(mkdirat(fd, "ddd", 0755), 0);
        const int child = openat(fd, "ddd", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = child;
    }
    const int file = openat(fd, "deep.txt", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(file, 0);
    close(file);
    close(fd);
}

// Runs body in a child with at most limit open files above those open now.
int UnderLimit(int extra, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        const int next = dup(0);
        close(next);
        const rlimit lowered{static_cast<rlim_t>(next + extra), static_cast<rlim_t>(next + extra)};
        _exit(setrlimit(RLIMIT_NOFILE, &lowered) == 0 ? body() : 100);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct WalkCase {
    const char* what;
    std::function<int(const std::string& root)> body; // 0 when whole
};

void PrintTo(const WalkCase& walk, std::ostream* out) {
    *out << walk.what;
}

class DeepTree : public ::testing::TestWithParam<WalkCase> {};

TEST_P(DeepTree, EveryLevelIsReachedWithFewHandles) {
    TempDir dir("deep");
    MakeDeepTree(dir.path());
    EXPECT_EQ(UnderLimit(8, [&] { return GetParam().body(dir.path()); }), 0);
    DeleteTree(dir / "ddd"); // too deep for the folder's own clean-up
}

INSTANTIATE_TEST_SUITE_P(
    Operations, DeepTree,
    ::testing::Values(WalkCase{"ListFiles",
                               [](const std::string& root) {
                                   std::vector<std::string> list;
                                   const bool whole = ListFiles(root, list);
                                   return whole && list.size() == 2 &&
                                                  std::any_of(list.begin(), list.end(),
                                                              [](const std::string& path) {
                                                                  return path.ends_with(
                                                                      "/ddd/deep.txt");
                                                              })
                                              ? 0
                                              : 1;
                               }},
                      WalkCase{"WalkTree",
                               [](const std::string& root) {
                                   int files = 0;
                                   int deepest = 0;
                                   bool complete = false;
                                   WalkTree(
                                       root, 0,
                                       [&](const std::string&, int depth, bool&) {
                                           ++files;
                                           deepest = std::max(deepest, depth);
                                       },
                                       {}, &complete);
                                   return complete && files == 2 && deepest == kLevels ? 0 : 1;
                               }},
                      WalkCase{"DeleteTree",
                               [](const std::string& root) {
                                   const std::string tree = root + "/ddd";
                                   struct stat status {};
                                   return DeleteTree(tree) && lstat(tree.c_str(), &status) != 0 ? 0
                                                                                                : 1;
                               }}),
    [](const auto& info) { return std::string(info.param.what); });

// With no handle to spare no folder can be read: each says so rather than
// passing for whole.
TEST(DeepTreeWithoutHandles, EachWalkSaysItIsNotWhole) {
    TempDir dir("deep");
    MakeDeepTree(dir.path());
    const std::string root = dir.path();
    EXPECT_EQ(UnderLimit(0,
                         [&] {
                             std::vector<std::string> list;
                             bool complete = true;
                             WalkTree(root, 0, {}, {}, &complete);
                             return !ListFiles(root, list) && !complete &&
                                            !DeleteTree(root + "/ddd")
                                        ? 0
                                        : 1;
                         }),
              0);
    DeleteTree(root + "/ddd");
}

} // namespace
