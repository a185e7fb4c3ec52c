// Paths tens of thousands of folders deep: planning the entries of a zip
// takes memory linear in the names' length. Two paths of 32,700 levels (a
// 256 KB archive) once took gigabytes; here the plan is made in a child whose
// address space is capped far below that.

#include "ZipEntryPlan.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(ZipDeepPaths, PlanningTwoPathsOf32700LevelsFitsInLittleMemory) {
#ifdef AUTOUNPACK_SANITIZED
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under the address-space cap";
#endif
    std::vector<ZipListedEntry> listed;
    std::vector<ZipDataEntry> data;
    for (const char* folder : {"a/", "b/"}) {
        std::string name;
        for (int level = 0; level < 32700; ++level) {
            name += folder;
        }
        name += "file.txt";
        ZipListedEntry entry;
        entry.info.rawName = name;
        entry.info.size = 1;
        listed.push_back(entry);
        ZipDataEntry where;
        where.name = name;
        where.size = 1;
        where.compressedSize = 1;
        where.localHeaderOffset = data.size() * 100000;
        data.push_back(where);
    }
    const pid_t child = fork();
    if (child == 0) {
        const rlimit cap{256ull << 20, 256ull << 20};
        setrlimit(RLIMIT_AS, &cap);
        try {
            ZipPlan plan;
            _exit(MakeZipPlan(listed, data, plan) && plan.entries.size() == 2 ? 0 : 1);
        } catch (...) {
            _exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
