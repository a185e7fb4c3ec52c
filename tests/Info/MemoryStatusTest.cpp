#include "Info/MemoryStatus.h"
#include "Info/FormatKB.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// Puts a soft limit on this process's address space for the test's length.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(rlim_t bytes) {
        getrlimit(RLIMIT_AS, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        applied_ = setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
    bool applied() const { return applied_; }

private:
    rlimit saved_{};
    bool applied_ = false;
};

} // namespace

TEST(MemoryStatusTest, LinesFromAMeminfoFile) {
    const TMemoryStatus status = ReadMemoryStatus(AUTOUNPACK_TEST_DATA "/info/meminfo");
    // 24 GiB of memory: sizes past 4 GiB are shown whole.
    EXPECT_EQ(status.totalPhys, 24683500ULL * 1024);
    EXPECT_EQ(status.availPhys, 23361960ULL * 1024);
    const auto lines = MemoryStatusLines(status, kEnglish);
    EXPECT_EQ(lines[0], "free physical memory:23,361,960.00KB/24,683,500.00KB");
    EXPECT_EQ(lines[1], "free paging file    :8,123,456.00KB/8,388,604.00KB");
    EXPECT_EQ(lines[2].substr(0, 21), "free virtual memory :");
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(':'), 20u) << line;
    }
}

TEST(MemoryStatusTest, MissingFiguresAndFiles) {
    // Before MemAvailable existed, free memory is what the kernel tells.
    const TMemoryStatus old = MemoryStatusFromMeminfo("MemTotal: 1024 kB\nMemFree: 512 kB\n");
    EXPECT_EQ(old.availPhys, 512u * 1024);
    EXPECT_EQ(old.totalPageFile, 0u);
    const TMemoryStatus none = ReadMemoryStatus("/nonexistent/meminfo");
    EXPECT_EQ(MemoryStatusLines(none, kEnglish)[0], "free physical memory:0.00KB/0.00KB");
}

TEST(MemoryStatusTest, VirtualMemoryIsTheAddressSpaceLimitAndWhatIsLeftOfIt) {
    const TMemoryStatus unlimited = ReadMemoryStatus("/proc/meminfo");
    ASSERT_GT(unlimited.totalVirtual, 0u);

    const rlim_t limit = rlim_t{64} << 30;
    AddressSpaceLimit limited(limit);
    ASSERT_TRUE(limited.applied());
    const TMemoryStatus status = ReadMemoryStatus("/proc/meminfo");
    EXPECT_EQ(status.totalVirtual, limit);
#ifdef AUTOUNPACK_SANITIZED
    // The sanitizer's shadow memory alone is mapped beyond the limit: nothing
    // is left, and the figure never wraps around.
    EXPECT_EQ(status.availVirtual, 0u);
#else
    // What this process has mapped: more than nothing, less than the limit.
    EXPECT_LT(status.availVirtual, limit);
    EXPECT_GT(status.availVirtual, limit / 2);
#endif
    EXPECT_EQ(MemoryStatusLines(status, kEnglish)[2].substr(21),
              FormatKB(status.availVirtual, kEnglish) + "/" +
                  FormatKB(status.totalVirtual, kEnglish));
}

TEST(MemoryStatusTest, RunningMachineShowsItsRealMemory) {
    const std::string meminfo = ReadTextFile("/proc/meminfo");
    const TMemoryStatus fromFile = MemoryStatusFromMeminfo(meminfo);
    const std::string physical = GetMemoryStatusText()[0];
    EXPECT_EQ(physical.substr(0, 21), "free physical memory:");
    const std::string total = physical.substr(physical.find('/') + 1);
    EXPECT_EQ(total, FormatKB(fromFile.totalPhys));
}
