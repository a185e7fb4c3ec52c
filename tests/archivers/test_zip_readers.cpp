// Zip archives that readers could take differently fail on every path (the
// threaded one and libarchive's, which a bzip2 entry sends them down), with
// the same verdict on one thread and on eight: a folder by its attributes
// that holds data, bytes after the end or before the first entry that hold
// another archive, 32-bit and ZIP64 end records that disagree, a Unicode
// path field that makes one name another's, overlapping entries, a deflate
// stream that ends inside its declared data, and local headers that disagree
// with the directory. Archives all readers take alike still unpack.

#include "ModuleCall.h"
#include "TempDir.h"
#include "UnpackProtocol.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

bool WriteRecipe(const std::string& recipe, const std::string& path) {
    return Shell("python3 " + ShellQuote(AUTOUNPACK_CRAFTED_ZIP_READERS) + " " + recipe + " " +
                 ShellQuote(path)) == 0;
}

std::string ExtractOn(const char* threads, const std::string& archive,
                      const std::string& destination) {
    setenv(unpack_protocol::kThreadsVariable, threads, 1);
    std::string report = ExtractWith(ArchiverModule::SevenZip, archive, destination);
    unsetenv(unpack_protocol::kThreadsVariable);
    return report;
}

std::string TestName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    for (char& c : name) {
        c = (c == '-' || c == '+') ? '_' : c;
    }
    return name;
}

class ZipReadersDisagree : public ::testing::TestWithParam<const char*> {};

TEST_P(ZipReadersDisagree, FailsOnOneThreadAndOnEight) {
    TempDir dir("readers");
    const std::string archive = dir / "crafted.zip";
    ASSERT_TRUE(WriteRecipe(GetParam(), archive));
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(threads);
        const std::string report =
            ExtractOn(threads, archive, dir / ("out" + std::string(threads)));
        EXPECT_TRUE(report.starts_with("Error: ")) << report;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recipes, ZipReadersDisagree,
    ::testing::Values("folder-attribute-dos", "folder-attribute-unix", "folder-slash-with-data",
                      "folder-attribute-dos+bzip2", "after-end-cabinet", "after-end-lzh",
                      "after-end-zip-entry", "before-cabinet", "before-lzh", "before-lzh-unmoved",
                      "zip64-disagrees", "unicode-path-collision", "unicode-path-collision+bzip2",
                      "overlap-quoted", "overlap-bomb", "overlap-bomb+bzip2", "deflate-ends-early",
                      "stored-block-ends-early", "deflate-ends-early+bzip2", "method-differs",
                      "method-differs+bzip2", "flags-differ"),
    TestName);

class ZipReadersAgree : public ::testing::TestWithParam<const char*> {};

TEST_P(ZipReadersAgree, UnpacksWhatEveryReaderWrites) {
    TempDir dir("readers");
    const std::string archive = dir / "crafted.zip";
    ASSERT_TRUE(WriteRecipe(GetParam(), archive));
    const Tree expected = HashTree(archive + ".expected");
    ASSERT_FALSE(expected.empty());
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(threads);
        const std::string out = dir / ("out" + std::string(threads));
        const std::string report = ExtractOn(threads, archive, out);
        EXPECT_FALSE(SaysError(report)) << report;
        EXPECT_EQ(HashTree(out), expected);
    }
}

// A self-extractor's stub (offsets moved or not), a Unicode path field that
// names the entry as stored, and CP932 names that carry the UTF-8 flag
// (named as they would be without it, not made up).
INSTANTIATE_TEST_SUITE_P(Recipes, ZipReadersAgree,
                         ::testing::Values("self-extractor", "self-extractor-unmoved",
                                           "unicode-path-same", "cp932-utf8-flag",
                                           "cp932-utf8-flag+bzip2"),
                         TestName);

} // namespace
