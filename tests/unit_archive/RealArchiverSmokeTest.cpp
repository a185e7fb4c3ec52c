#include "TempDir.h"
#include "platform/FileAttributes.h"
#include "unit_archive/ArchieverDllVariants.h"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

// Each adapter as the program uses it: the real module, loaded by bare name from the
// executable's folder, unpacking a tiny archive made here by the format's usual tool.
struct SmokeCase {
    const char* name;
    std::function<std::unique_ptr<TArchieverDll>()> make;
    std::string archive;     // file name
    std::string makeCommand; // run in the folder that holds hello.txt; writes ../<archive>
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SmokeCase& c, std::ostream* os) {
    *os << c.name;
}

class RealArchiver : public testing::TestWithParam<SmokeCase> {};

TEST_P(RealArchiver, ExtractsATinyArchive) {
    const SmokeCase& c = GetParam();
    const auto adapter = c.make();
    const std::filesystem::path module =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / adapter->DllName();
    ASSERT_TRUE(platform::FileExists(module)) << "archiver module missing: " << module;

    TempDir tmp("smoke");
    const std::string content = "hello from the smoke test\n";
    WriteTextFile(tmp / "src/hello.txt", content);
    ASSERT_EQ(Shell("cd " + ShellQuote(tmp / "src") + " && " + c.makeCommand + " >/dev/null"), 0)
        << c.makeCommand;
    std::filesystem::create_directory(tmp / "dest");

    std::string output;
    EXPECT_TRUE(adapter->Extract(tmp / c.archive, tmp / "dest/", output)) << output;
    EXPECT_EQ(ReadTextFile(tmp / "dest/hello.txt"), content) << output;
    EXPECT_EQ(adapter->DllHandle(), nullptr);
}

const SmokeCase kSmokeCases[] = {
    {"Zip", [] { return std::make_unique<TArchieverDll7zip32>(); }, "pkg.zip",
     "zip -q ../pkg.zip hello.txt"},
    {"Lzh", [] { return std::make_unique<TArchieverDllUnlha32>(); }, "pkg.lzh",
     "jlha a ../pkg.lzh hello.txt </dev/null"},
    {"Cab", [] { return std::make_unique<TArchieverDllCab32>(); }, "pkg.cab",
     "gcab -c ../pkg.cab hello.txt"},
};

INSTANTIATE_TEST_SUITE_P(Modules, RealArchiver, testing::ValuesIn(kSmokeCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
