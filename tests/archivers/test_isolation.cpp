// A decoder that crashes, aborts or hangs ends as an Error report, and the
// module returns normally to its (multi-threaded) caller. The helper's
// test-only fault mode stands in for a decoder gone wrong.

#include "ModuleCall.h"
#include "TempDir.h"
#include "UnpackProtocol.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
namespace up = unpack_protocol;

namespace {

class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() { unsetenv(name_); }

private:
    const char* name_;
};

std::string Nested() {
    return std::string(AUTOUNPACK_TEST_DATA) + "/zip/nested.zip";
}

TEST(Isolation, FaultyDecoderIsAnErrorReport) {
    struct Case {
        const char* mode;
        const char* report;
    };
    const Case cases[] = {
        {"segv", "Error: the decoder was killed by signal 11 (Segmentation fault).\r\n"},
        {"abort", "Error: the decoder was killed by signal 6 (Aborted).\r\n"},
        {"hang", "Error: the decoder exceeded its time limit of 1 s and was stopped.\r\n"},
    };
    ScopedVariable limit(up::kTimeLimitVariable, "1");
    for (const Case& c : cases) {
        TempDir dir("isolation");
        ScopedVariable fault(up::kTestFaultVariable, c.mode);
        EXPECT_EQ(ExtractWith(ArchiverModule::SevenZip, Nested(), dir / "out"), c.report);
    }
}

TEST(Isolation, HelperRunsUnderResourceLimits) {
    ScopedVariable fault(up::kTestFaultVariable, "limits");
    ScopedVariable limit(up::kTimeLimitVariable, "42");
    TempDir dir("isolation");
    EXPECT_EQ(ExtractWith(ArchiverModule::SevenZip, Nested(), dir / "out"),
              "address space 2147483648, core 0, cpu 42 s.\r\n");
}

// These cabinets crash libarchive; whatever decodes them, cab32 answers Error.
TEST(Isolation, MalformedCabinetsAreErrors) {
    for (const char* name :
         {"test_read_format_cab_lzx_oob.cab", "test_read_format_cab_skip_malformed.cab"}) {
        TempDir dir("isolation");
        std::string archive = std::string(AUTOUNPACK_SHARED_FIXTURES) + "/libarchive-tests/" + name;
        std::string report = ExtractWith(ArchiverModule::Cab, archive, dir / "out");
        EXPECT_TRUE(report.starts_with("Error: ")) << name << ": " << report;
    }
}

// The helper is found beside the module, wherever that was loaded from.
TEST(Isolation, HelperIsLookedForBesideTheModule) {
    TempDir dir("isolation");
    std::string folder = dir / "a folder; \"odd\" ü";
    fs::create_directories(folder);
    fs::copy_file(ModulePath("7-zip32.dll"), folder + "/7-zip32.dll");
    std::string command = "x -hide " + Quote(Nested()) + " -o" + Quote(dir / "out/");
    std::string report = CallModule(folder + "/7-zip32.dll", "SevenZip", command);
    EXPECT_EQ(report, "Error: the unpack helper " + folder + "/" + up::kHelperName +
                          " cannot be started: No such file or directory.\r\n");

    fs::copy_file(ModulePath(up::kHelperName), folder + "/" + up::kHelperName);
    report = CallModule(folder + "/7-zip32.dll", "SevenZip", command);
    EXPECT_FALSE(SaysError(report)) << report;
}

TEST(Isolation, CallsFromSeveralThreadsAtOnce) {
    TempDir dir("isolation");
    std::vector<std::string> reports(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        threads.emplace_back([&, i] {
            reports[i] =
                ExtractWith(ArchiverModule::SevenZip, Nested(), dir / ("out" + std::to_string(i)));
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i], "4 files, 4 folders, 9206 bytes written.\r\n");
        EXPECT_EQ(HashTree(dir / ("out" + std::to_string(i))), HashTree(dir / "out0"));
    }
}

} // namespace
