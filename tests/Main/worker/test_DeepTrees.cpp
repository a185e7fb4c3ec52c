// Deep archives under a small open-file limit: every entry is placed (or the
// archive stays), and no scratch folder is left behind. The step runs in a
// child with the limit lowered, as a user's `ulimit -n` would; the helper
// and the modules it starts inherit it.
#include "Main/Extraction.h"
#include "unit_archive/ArchieverDllVariants.h"

#include "FolderNames.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The extraction step in a child whose open-file limit is limit; its state.
int ExtractUnderLimit(const std::string& archive, rlim_t limit) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit lowered{limit, limit};
        if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
            _exit(100);
        }
        TArchieverDll7zip32 zip;
        TArchieverDllUnlha32 lzh;
        TArchieverDllCab32 cab;
        std::string output;
        _exit(ExtractArchive(archive, false, {&zip, &lzh, &cab}, output));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct DeepCase {
    int levels;
    rlim_t limit;
};

class DeepArchive : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepArchive, EveryFileIsPlacedAndNoScratchFolderStays) {
    TempDir tmp("tmp");
    TempDir in("in");
    const TmpDirOverride scratchHere(tmp.path());
    const std::string archive = in / "deep.zip";
    const std::string script = "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                               "    z.writestr('top.txt', b'top')\n"
                               "    z.writestr('a/' * int(sys.argv[2]) + 'deep.txt', b'deep')\n";
    ASSERT_EQ(Shell("python3 -c " + ShellQuote(script) + " " + ShellQuote(archive) + " " +
                    std::to_string(GetParam().levels) + " && touch -d '-1 minute' " +
                    ShellQuote(archive)),
              0);

    EXPECT_EQ(ExtractUnderLimit(archive, GetParam().limit), tsDone);

    std::multiset<std::string> contents;
    for (const auto& entry : fs::directory_iterator(in.path())) {
        contents.insert(ReadTextFile(entry.path()));
    }
    EXPECT_EQ(contents, (std::multiset<std::string>{"deep", "top"}));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

INSTANTIATE_TEST_SUITE_P(Limits, DeepArchive,
                         ::testing::Values(DeepCase{1012, 1024}, DeepCase{1015, 1024},
                                           DeepCase{300, 64}));

} // namespace
