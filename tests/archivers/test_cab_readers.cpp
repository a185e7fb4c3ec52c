// Cabinets that readers could read differently, or whose fields contradict
// each other, fail whole on every reader of the helper and every thread
// count, nothing written: data after the declared end that another reader
// takes for an archive, continuation marks the header does not allow,
// folders or files sharing their data, short blocks before a folder's last.
// Padding and a signature where the header places it still unpack.

#include "ModuleCall.h"
#include "TempDir.h"
#include "UnpackProtocol.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

void Craft(const std::string& recipe, const std::string& path, bool twice = false) {
    ASSERT_EQ(Shell("python3 " + ShellQuote(AUTOUNPACK_CRAFTED_CAB_READERS) + " " + recipe + " " +
                    ShellQuote(path) + (twice ? " twice" : "")),
              0)
        << recipe;
}

struct Outcome {
    std::string report;
    Tree tree;
};

// One thread, then eight: the same outcome both times.
Outcome Unpack(const std::string& archive) {
    Outcome outcomes[2];
    const char* threads[2] = {"1", "8"};
    for (int i = 0; i < 2; ++i) {
        const std::string out = archive + ".out" + threads[i];
        setenv(unpack_protocol::kThreadsVariable, threads[i], 1);
        outcomes[i].report = ExtractWith(ArchiverModule::Cab, archive, out);
        unsetenv(unpack_protocol::kThreadsVariable);
        outcomes[i].tree = HashTree(out);
    }
    EXPECT_EQ(outcomes[0].report, outcomes[1].report);
    EXPECT_EQ(outcomes[0].tree, outcomes[1].tree);
    return outcomes[0];
}

Tree Cabextract(const std::string& archive, const std::string& destination) {
    fs::create_directories(destination);
    Shell("cabextract -q -d " + ShellQuote(destination) + " " + ShellQuote(archive) +
          " >/dev/null 2>&1");
    return HashTree(destination);
}

void ExpectFails(const std::string& archive, const std::string& reason) {
    const Outcome outcome = Unpack(archive);
    EXPECT_TRUE(outcome.report.starts_with("Error: ")) << outcome.report;
    EXPECT_NE(outcome.report.find(reason), std::string::npos) << outcome.report;
    EXPECT_TRUE(outcome.tree.empty());
}

// cabextract writes the files of the first four; bsdtar refuses them (the
// fifth it reads with a different file). Each is tried on our own folder
// reader and, with a name stored twice, on libarchive's.
TEST(CabReaders, ContinuationMarksTheHeaderDoesNotAllowFail) {
    const char* const marks[] = {"continued-from-previous", "continued-to-next", "continued-both"};
    for (const char* recipe : marks) {
        for (bool twice : {false, true}) {
            SCOPED_TRACE(std::string(recipe) + (twice ? ", a name twice" : ""));
            TempDir dir("cab-readers");
            Craft(recipe, dir / "a.cab", twice);
            ExpectFails(dir / "a.cab", "marked as continued");
        }
    }
}

TEST(CabReaders, ContradictingFieldsFail) {
    struct Case {
        const char* recipe;
        bool twice;
        const char* reason;
    };
    const Case cases[] = {
        // 100 stored folders over the same 65,535 one-byte blocks.
        {"shared-folders", false, "folders share their data"},
        {"shared-folders-small", false, "folders share their data"},
        {"overlapping-files", false, "files share their data"},
        // cabextract and our folder reader write different bytes; bsdtar fails.
        {"short-mszip-block", false, "less than 32 KiB"},
        // cabextract finds no cabinet, bsdtar unpacks it.
        {"size-beyond-file", false, "shorter than its header says"},
        {"size-beyond-file", true, "shorter than its header says"},
        {"folder-index-too-large", false, "names a folder it does not have"},
        {"data-inside-tables", false, "begins inside its tables"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.recipe) + (c.twice ? ", a name twice" : ""));
        TempDir dir("cab-readers");
        Craft(c.recipe, dir / "a.cab", c.twice);
        ExpectFails(dir / "a.cab", c.reason);
    }
}

// cabextract unpacks two cabinets put together, unzip the zip behind one.
TEST(CabReaders, ArchiveAfterTheDeclaredEndFails) {
    TempDir dir("cab-readers");
    WriteTextFile(dir / "src/one.txt", "first cabinet\n");
    WriteTextFile(dir / "src/two.txt", "second cabinet\n");
    const std::string src = ShellQuote(dir / "src");
    ASSERT_EQ(Shell("cd " + src + " && gcab -c ../stored.cab one.txt && gcab -cz ../mszip.cab " +
                    "two.txt && zip -q ../two.zip two.txt && jlha aq ../two.lzh two.txt"),
              0);
    const std::string lzx = FixturePath("cab", "test_read_format_cab_3.cab");
    struct Case {
        const char* what;
        std::string first;
        std::string second;
    };
    const Case cases[] = {
        {"two cabinets", dir / "stored.cab", dir / "mszip.cab"},
        {"a cabinet and a zip", dir / "mszip.cab", dir / "two.zip"},
        {"a cabinet and an LZH archive", dir / "stored.cab", dir / "two.lzh"},
        // LZX goes to libmspack.
        {"an LZX cabinet and another", lzx, dir / "stored.cab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string joined = dir / "joined.cab";
        WriteTextFile(joined, ReadTextFile(c.first) + ReadTextFile(c.second));
        ExpectFails(joined, "data follows the cabinet's end");
    }
    TempDir signedDir("cab-readers");
    Craft("signed-hides-zip", signedDir / "a.cab");
    ExpectFails(signedDir / "a.cab", "data follows the cabinet's end");
}

// A cabinet signed by osslsigncode with a certificate made here: its
// signature lies after the declared end, where the header's reserve says.
std::string SignedByTool(const TempDir& dir) {
    WriteTextFile(dir / "src/signed.txt", "signed content\n");
    const std::string folder = ShellQuote(dir.path());
    EXPECT_EQ(Shell("cd " + folder + "/src && gcab -cz ../plain.cab signed.txt && cd .. && " +
                    "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem " +
                    "-days 30 -subj /CN=test >/dev/null 2>&1 && osslsigncode sign -certs " +
                    "cert.pem -key key.pem -in plain.cab -out signed.cab >/dev/null"),
              0);
    return dir / "signed.cab";
}

TEST(CabReaders, SignedCabinetUnpacksButNotWithMoreAfterIt) {
    TempDir dir("cab-readers");
    const std::string signedCab = SignedByTool(dir);
    const Outcome outcome = Unpack(signedCab);
    EXPECT_FALSE(SaysError(outcome.report)) << outcome.report;
    EXPECT_EQ(outcome.tree, Cabextract(signedCab, dir / "cabextract"));
    EXPECT_EQ(outcome.tree.count("signed.txt"), 1u);

    ASSERT_EQ(Shell("cd " + ShellQuote(dir.path()) + " && zip -q more.zip src/signed.txt"), 0);
    WriteTextFile(dir / "more.cab", ReadTextFile(signedCab) + ReadTextFile(dir / "more.zip"));
    ExpectFails(dir / "more.cab", "data follows the cabinet's end");
}

TEST(CabReaders, PaddingAndSignatureAfterTheEndUnpack) {
    for (const char* recipe : {"zero-padded", "signed"}) {
        for (bool twice : {false, true}) {
            SCOPED_TRACE(std::string(recipe) + (twice ? ", a name twice" : ""));
            TempDir dir("cab-readers");
            Craft(recipe, dir / "a.cab", twice);
            const Outcome outcome = Unpack(dir / "a.cab");
            EXPECT_FALSE(SaysError(outcome.report)) << outcome.report;
            EXPECT_EQ(outcome.tree, Cabextract(dir / "a.cab", dir / "cabextract"));
        }
    }
}

} // namespace
