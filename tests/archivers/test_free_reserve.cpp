// Unpacking stops with an Error before the destination's free space would
// fall below the reserve, and leaves no partial file.

#include "FreeSpaceGuard.h"
#include "ModuleCall.h"
#include "TempDir.h"
#include "UnpackProtocol.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::uint64_t FreeBytes(const std::string& path) {
    struct statvfs info {};
    EXPECT_EQ(statvfs(path.c_str(), &info), 0);
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

class ReserveVariable {
public:
    explicit ReserveVariable(std::uint64_t bytes) {
        setenv(unpack_protocol::kFreeReserveVariable, std::to_string(bytes).c_str(), 1);
    }
    ~ReserveVariable() { unsetenv(unpack_protocol::kFreeReserveVariable); }
};

TEST(FreeReserve, ReserveAboveFreeSpaceStopsExtraction) {
    TempDir dir("reserve");
    ReserveVariable reserve(FreeBytes(dir.path()) + (1ull << 30));
    std::string archive = std::string(AUTOUNPACK_TEST_DATA) + "/zip/nested.zip";
    std::string report = ExtractWith(ArchiverModule::SevenZip, archive, dir / "out");
    EXPECT_TRUE(report.starts_with("Error: ")) << report;
    EXPECT_NE(report.find("reserve"), std::string::npos) << report;
    for (const auto& [path, what] : HashTree(dir / "out")) {
        EXPECT_EQ(what, "dir") << "a file was written: " << path;
    }
}

// The declared size of the next file counts before it is written; the margins
// are wide so that other writers on the machine do not matter.
TEST(FreeReserve, GuardWeighsDeclaredSizes) {
    TempDir dir("reserve");
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::uint64_t free = FreeBytes(dir.path());
    ASSERT_GT(free, 2ull << 30) << "the test needs 2 GiB of free space";
    FreeSpaceGuard guard(fd, free - (1ull << 30), 0);
    EXPECT_TRUE(guard.Fits(1 << 20, 1));
    EXPECT_FALSE(guard.Fits(4ull << 30, 1));
    EXPECT_FALSE(guard.InodesRanShort());
    guard.Taken(1ull << 30, 0); // as if written: the estimate runs out
    EXPECT_TRUE(guard.Fits(1 << 20, 1)) << "asks the file system again before refusing";
    close(fd);
}

} // namespace
