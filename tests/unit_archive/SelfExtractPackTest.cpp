/*
 * Checks packing in two steps: the adapter packs to a name ending in .tmp, then runs a second
 * command that converts that archive. The fixture supplies real source files, a ready-made x.tmp
 * and builders for the two expected command lines. Scripted reports make either step fail, and the
 * tests then check which commands ran, whose report is in the output and whether x.tmp is still on
 * disk.
 */
#include "FakeArchiverScript.h"
#include "platform/FileAttributes.h"
#include "unit_archive/ArchieverDllVariants.h"

#include <gtest/gtest.h>

namespace {

class SelfExtractPack : public testing::Test {
protected:
    SelfExtractPack() {
        WriteTextFile(tmp / "work/a.txt", "a");
        WriteTextFile(tmp / "work/docs/b.txt", "b");
        // Stands for what the pack command writes.
        WriteTextFile(tmp / "out/x.tmp", "packed");
    }

    // Passes one file and one folder, the two kinds of source that the expected command spells
    // differently.
    bool Pack(const std::string& archive) {
        return adapter.Pack({tmp / "work/a.txt", tmp / "work/docs"}, archive, output, true);
    }

    std::string PackCommand(const std::string& archive) const {
        return "a -a1 -r2 -x1 -l1 -jp1 -o2 -ji0 \"" + archive + "\" \"" + tmp.path() +
               "/work/\" \"a.txt\" \"docs/*\" ";
    }

    // Names the temporary archive by its full path, then its folder with a closing slash, then the
    // bare file name after -gr.
    std::string ConversionCommand() const {
        return "s -gw \"" + tmp.path() + "/out/x.tmp\" \"" + tmp.path() +
               "/out/\" -gr\"x.tmp\" -x1 -r2 -gx0 -gw4";
    }

    FakeArchiverScript fake;
    TempDir tmp{"sfx"};
    OnFake<TArchieverDllUnlha32> adapter;
    std::string output;
};

TEST_F(SelfExtractPack, PacksUnderTheTemporaryNameConvertsAndDeletesIt) {
    fake.SetReportOfCall(1, "packed");
    fake.SetReportOfCall(2, "converted");

    EXPECT_TRUE(Pack(tmp / "out/x.lzh"));
    EXPECT_EQ(fake.Commands(),
              (std::vector<std::string>{PackCommand(tmp / "out/x.tmp"), ConversionCommand()}));
    // Only the second report remains; "packed" from the first command has been replaced.
    EXPECT_EQ(output, FrameLine(adapter) + "converted");
    EXPECT_FALSE(platform::FileExists(tmp / "out/x.tmp"));
    EXPECT_EQ(adapter.DllHandle(), nullptr);
}

TEST_F(SelfExtractPack, FailedConversionKeepsTheTemporaryArchive) {
    fake.SetReportOfCall(2, "Error: cannot convert");

    EXPECT_FALSE(Pack(tmp / "out/x.lzh"));
    // Two commands show that packing passed and the conversion is what failed.
    EXPECT_EQ(fake.Commands().size(), 2u);
    EXPECT_EQ(output, FrameLine(adapter) + "Error: cannot convert");
    EXPECT_TRUE(platform::FileExists(tmp / "out/x.tmp"));
}

TEST_F(SelfExtractPack, FailedPackRunsNothingFurther) {
    fake.SetReportOfCall(1, "Error: disk full");

    EXPECT_FALSE(Pack(tmp / "out/x.lzh"));
    // A single command: after a failed pack the conversion must not start, and the file at the
    // temporary name is left in place.
    EXPECT_EQ(fake.Commands(), std::vector<std::string>{PackCommand(tmp / "out/x.tmp")});
    EXPECT_EQ(output, FrameLine(adapter) + "Error: disk full");
    EXPECT_TRUE(platform::FileExists(tmp / "out/x.tmp"));
}

// Only the part after the last dot of the file name is replaced: x.tar.lzh gives x.tar.tmp, and
// the dot in the folder out.d is not taken for an extension.
TEST_F(SelfExtractPack, TemporaryNameReplacesOnlyTheFileNamesExtension) {
    const struct {
        std::string archive, tmpName;
    } cases[] = {
        {"/out/x.lzh", "/out/x.tmp"}, {"/out/x", "/out/x.tmp"},
        {"/out.d/x", "/out.d/x.tmp"}, {"/out/x.tar.lzh", "/out/x.tar.tmp"},
        {"/out/x.", "/out/x.tmp"},
    };
    for (const auto& c : cases) {
        // A script for each round, because the size check below expects just the two commands of
        // this case.
        FakeArchiverScript script;
        EXPECT_TRUE(Pack(c.archive)) << output;
        const auto commands = script.Commands();
        ASSERT_EQ(commands.size(), 2u) << c.archive;
        EXPECT_EQ(commands[0], PackCommand(c.tmpName));
        const auto slash = c.tmpName.rfind('/');
        // For "/out.d/x.tmp" the last slash is at 6, so the name starts at 7: folder "/out.d/",
        // name "x.tmp".
        const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        EXPECT_EQ(commands[1], "s -gw \"" + c.tmpName + "\" \"" + c.tmpName.substr(0, nameStart) +
                                   "\" -gr\"" + c.tmpName.substr(nameStart) +
                                   "\" -x1 -r2 -gx0 -gw4");
    }
}

} // namespace
