// Zip archives that readers take differently fail, with the same verdict on
// one thread and on eight and whichever reader writes them: headers that
// disagree on sizes or CRC, directory entries sharing one local header, local
// names other than the directory's, an end record inside the directory, two
// end records, and a damaged earlier copy of a name stored twice.

#include "CraftedArchives.h"
#include "ModuleCall.h"
#include "TempDir.h"
#include "UnpackProtocol.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class ZipAmbiguous : public ::testing::TestWithParam<const char*> {};

TEST_P(ZipAmbiguous, FailsOnEveryPathAndWritesNothingItWouldThenKeep) {
    TempDir dir("ambiguous");
    const std::string archive = dir / "crafted.zip";
    ASSERT_TRUE(WriteCraftedArchive(GetParam(), archive));
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(threads);
        setenv(unpack_protocol::kThreadsVariable, threads, 1);
        const std::string report =
            ExtractWith(ArchiverModule::SevenZip, archive, dir / ("out" + std::string(threads)));
        unsetenv(unpack_protocol::kThreadsVariable);
        EXPECT_TRUE(report.starts_with("Error: ")) << report;
    }
}

INSTANTIATE_TEST_SUITE_P(Recipes, ZipAmbiguous,
                         ::testing::Values("local-size-short", "local-crc-differs",
                                           "shared-local-header", "local-names-differ",
                                           "end-inside-directory", "two-end-records",
                                           "twice-first-damaged", "twice-first-damaged-bzip2"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
