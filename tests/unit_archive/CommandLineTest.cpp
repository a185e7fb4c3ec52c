/*
 * Checks the command lines the archiver adapters build, by running Extract and Pack against a fake
 * module that records every command. The adapters keep their own templates and only the module
 * name is swapped, so the recorded text is what the real module would be given. One fixture runs
 * the same two tests for each variant; separate tests cover a newly constructed adapter and the
 * argument lists Pack derives from less usual inputs.
 */
#include "FakeArchiverScript.h"
#include "unit_archive/ArchieverDllVariants.h"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

// Uses the plain classes rather than OnFake, because the module names themselves are checked here.
// Handle and entry address must still be null, as no command has run.
TEST(Construction, BaseAndVariantsCarryTheirModuleEntryAndTemplates) {
    const struct {
        std::function<std::unique_ptr<TArchieverDll>()> make;
        std::string dll, func, pack, extract;
    } cases[] = {
        {[] { return std::make_unique<TArchieverDll>(); }, "UNKNOWN.DLL", "UNKNOWN", "UNKNOWN",
         "UNKNOWN"},
        {[] { return std::make_unique<TArchieverDllCab32>(); }, "cab32.dll", "Cab",
         "-a -r %s %s %s", "-x %s %s"},
        {[] { return std::make_unique<TArchieverDll7zip32>(); }, "7-zip32.dll", "SevenZip",
         "a -r %s %s %s", "x -hide %s -o%s"},
        {[] { return std::make_unique<TArchieverDllUnlha32>(); }, "UNLHA32.DLL", "Unlha",
         "a -a1 -r2 -x1 -l1 -jp1 -o2 -ji0 %s %s %s", "e -a1 -r2 -x1 -jp1 -c0 -m1 %s %s"},
    };
    for (const auto& c : cases) {
        const auto adapter = c.make();
        EXPECT_EQ(adapter->DllName(), c.dll);
        EXPECT_EQ(adapter->FuncName(), c.func);
        EXPECT_EQ(adapter->PackFormat(), c.pack);
        EXPECT_EQ(adapter->ExtractFormat(), c.extract);
        EXPECT_EQ(adapter->DllHandle(), nullptr);
        EXPECT_EQ(adapter->FuncAddr(), nullptr);
    }
}

// Replaces every "{T}" in the text by the folder.
std::string At(const std::string& folder, std::string text) {
    // Each search starts again at the beginning, so folder must not contain "{T}" itself, or the
    // loop would not end.
    for (std::size_t at; (at = text.find("{T}")) != std::string::npos;) {
        text.replace(at, 3, folder);
    }
    return text;
}

struct VariantCase {
    const char* name;
    // Yields a new adapter on each call, so no adapter state carries over from one run to the
    // next.
    std::function<std::unique_ptr<TArchieverDll>()> make;
    std::string extension;
    std::string extractCommand; // for /in/pkg<ext> into /tmp/scratch/
    std::string packCommand; // for {T}/work/a.txt and the folder {T}/work/docs into {T}/out/x<ext>
    // Pack runs once for each value, and each run must give the same packCommand.
    std::vector<bool> selfExtractValues;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const VariantCase& c, std::ostream* os) {
    *os << c.name;
}

class VariantCommandLines : public testing::TestWithParam<VariantCase> {
protected:
    // Made anew for each test, so the record starts empty. It must exist before an adapter runs a
    // command, since it sets the variable that leads the module to its script folder.
    FakeArchiverScript fake;
};

TEST_P(VariantCommandLines, ExtractBuildsTheTemplatesCommand) {
    const VariantCase& c = GetParam();
    const auto adapter = c.make();
    std::string output;
    EXPECT_TRUE(adapter->Extract("/in/pkg" + c.extension, "/tmp/scratch/", output)) << output;
    // Comparing the whole list also shows that Extract sends exactly one command.
    EXPECT_EQ(fake.Commands(), std::vector<std::string>{c.extractCommand});
}

TEST_P(VariantCommandLines, PackBuildsTheTemplatesCommand) {
    const VariantCase& c = GetParam();
    TempDir tmp("pack");
    WriteTextFile(tmp / "work/a.txt", "a");
    WriteTextFile(tmp / "work/docs/b.txt", "b");
    std::vector<std::string> expected;
    for (bool selfExtract : c.selfExtractValues) {
        const auto adapter = c.make();
        std::string output;
        EXPECT_TRUE(adapter->Pack({tmp / "work/a.txt", tmp / "work/docs"},
                                  tmp / ("out/x" + c.extension), output, selfExtract));
        expected.push_back(At(tmp.path(), c.packCommand));
    }
    EXPECT_EQ(fake.Commands(), expected);
}

// Each pack command ends in a blank because every name is followed by one. In the SevenZip32
// extract command -o stands directly before the quoted folder, as its template has no blank there.
const VariantCase kVariants[] = {
    {"Cab32",
     [] { return std::make_unique<OnFake<TArchieverDllCab32>>(); },
     ".cab",
     R"(-x "/in/pkg.cab" "/tmp/scratch/")",
     R"(-a -r "{T}/out/x.cab" "{T}/work/" "a.txt" "docs/*" )",
     {false, true}},
    {"SevenZip32",
     [] { return std::make_unique<OnFake<TArchieverDll7zip32>>(); },
     ".zip",
     R"(x -hide "/in/pkg.zip" -o"/tmp/scratch/")",
     R"(a -r "{T}/out/x.zip" "{T}/work/" "a.txt" "docs/*" )",
     {false, true}},
    {"Unlha32",
     [] { return std::make_unique<OnFake<TArchieverDllUnlha32>>(); },
     ".lzh",
     R"(e -a1 -r2 -x1 -jp1 -c0 -m1 "/in/pkg.lzh" "/tmp/scratch/")",
     R"(a -a1 -r2 -x1 -l1 -jp1 -o2 -ji0 "{T}/out/x.lzh" "{T}/work/" "a.txt" "docs/*" )",
     {false}},
};

// The generator ends each test name with the case's name, such as Cab32, instead of an index.
// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Variants, VariantCommandLines, testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PackArguments, FilesFoldersAndBaseFolderBecomeArguments) {
    FakeArchiverScript fake;
    TempDir tmp("pack-args");
    WriteTextFile(tmp / "work/a.txt", "a");
    WriteTextFile(tmp / "work/docs/b.txt", "b");
    WriteTextFile(tmp / "other/c.txt", "c");
    WriteTextFile(tmp / "work/say \"hi\".txt", "q");
    const struct {
        std::vector<std::string> files; // relative to the temporary folder unless absolute
        std::string archive;
        std::string command;
    } cases[] = {
        {{}, "{T}/x.zip", R"(a -r "{T}/x.zip" "" )"},
        {{"{T}/work/docs/"}, "{T}/x.zip", R"(a -r "{T}/x.zip" "{T}/work/docs/" "*" )"},
        {{"{T}/work/docs", "{T}/work/docs/b.txt"},
         "{T}/x.zip",
         R"(a -r "{T}/x.zip" "{T}/work/" "docs/*" "docs/b.txt" )"},
        {{"{T}/work/a.txt", "{T}/other/c.txt"},
         "{T}/x.zip",
         R"(a -r "{T}/x.zip" "{T}/" "work/a.txt" "other/c.txt" )"},
        {{"{T}/work/a.txt", "{T}/work/missing"},
         "{T}/x.zip",
         R"(a -r "{T}/x.zip" "{T}/work/" "a.txt" "missing" )"},
        {{"{T}/work/say \"hi\".txt"},
         "{T}/100%s.zip",
         R"(a -r "{T}/100%s.zip" "{T}/work/" "say ""hi"".txt" )"},
        {{"relative.txt", "{T}/work/a.txt"},
         "x.zip",
         R"(a -r "x.zip" "" "relative.txt" "{T}/work/a.txt" )"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        std::vector<std::string> files;
        for (const std::string& file : c.files) {
            files.push_back(At(tmp.path(), file));
        }
        // Kept for comparison, since Pack must leave its caller's list as it was even though the
        // names are shortened for the command.
        const std::vector<std::string> given = files;
        OnFake<TArchieverDll7zip32> adapter;
        std::string output;
        EXPECT_TRUE(adapter.Pack(files, At(tmp.path(), c.archive), output, false));
        EXPECT_EQ(files, given);
        expected.push_back(At(tmp.path(), c.command));
    }
    // One fake records all the cases, so the commands are compared together and in order.
    EXPECT_EQ(fake.Commands(), expected);
}

} // namespace
