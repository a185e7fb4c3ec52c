// LZH archives that are damaged or hostile, through UNLHA32's entry: a bad
// CRC, a cut archive, an unreadable header or a method nothing here decodes
// is an Error and leaves no damaged file behind; names that lead outside,
// absolute names, links and control characters never write anything outside
// the destination nor through a link: what cannot be unpacked inside fails.

#include "ModuleCall.h"
#include "TempDir.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& name) {
    return FixturePath("lzh", name);
}

std::string Extract(const std::string& archive, const std::string& destination) {
    return ExtractWith(ArchiverModule::Unlha, archive, destination);
}

// A copy of a fixture with one bit flipped, counted from the end.
void CopyFlipped(const std::string& fixture, std::size_t fromEnd, const std::string& path) {
    std::string content = ReadTextFile(Fixture(fixture));
    ASSERT_GT(content.size(), fromEnd);
    content[content.size() - fromEnd] ^= 0x10;
    WriteTextFile(path, content);
}

void CopyCut(const std::string& fixture, const std::string& path) {
    std::string content = ReadTextFile(Fixture(fixture));
    WriteTextFile(path, content.substr(0, content.size() / 2));
}

void CopyAs(const std::string& fixture, const std::string& path) {
    WriteTextFile(path, ReadTextFile(Fixture(fixture)));
}

struct DamagedCase {
    const char* what;
    std::function<void(const std::string& archive)> make;
    std::vector<std::string> absent; // the damaged entries: never left behind
};

TEST(LzhDamaged, IsErrorAndLeavesNoDamagedFile) {
    const DamagedCase cases[] = {
        // 18 good entries, then a header running past the end.
        {"oversize header",
         [](const std::string& a) { CopyAs("test_read_format_lha_oversize_header.lzh", a); },
         {}},
        {"data cut short",
         [](const std::string& a) { CopyAs("lhasa-truncated.lzh", a); },
         {"GPL-2", "gpl-2"}},
        {"link without a target, then a file the header cannot be followed to",
         [](const std::string& a) { CopyAs("test_read_format_lha_symlink_missing_target.lzh", a); },
         {}},
        {"method no decoder here reads",
         [](const std::string& a) { CopyAs("jlhalib-lh2-level2.lzh", a); },
         {"表/ソース/数字.txt"}},
        {"CRC error in lh6 data (libarchive)",
         [](const std::string& a) { CopyFlipped("test_read_format_lha_lh6.lzh", 12, a); },
         {"file2"}},
        {"CRC error in lh1 data (liblhasa)",
         [](const std::string& a) { CopyFlipped("jlhalib-lh1-level0.lzh", 200, a); },
         {"表/ソース/数字.txt"}},
        {"archive cut in half",
         [](const std::string& a) { CopyCut("jlha-lh5-level0.lzh", a); },
         {"表/ソース/数字.txt"}},
        {"not an archive",
         [](const std::string& a) { WriteTextFile(a, "just some text, no -lh5- header\n"); },
         {}},
        {"empty file", [](const std::string& a) { WriteTextFile(a, ""); }, {}},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("lzh");
        c.make(dir / "a.lzh");
        std::string report = Extract(dir / "a.lzh", dir / "out");
        EXPECT_TRUE(SaysError(report)) << report;
        for (const std::string& path : c.absent) {
            EXPECT_FALSE(fs::exists(dir / ("out/" + path))) << path;
        }
    }
}

TEST(LzhDamaged, UnsupportedMethodIsNamed) {
    TempDir dir("lzh");
    std::string report = Extract(Fixture("jlhalib-lh2-level2.lzh"), dir / "out");
    EXPECT_NE(report.find("-lh2-"), std::string::npos) << report;
}

struct HostileCase {
    const char* fixture;
    Tree inside;       // on success, everything below the destination afterwards
    const char* error; // else the start of the Error report
};

TEST(LzhHostile, NothingLeavesTheDestination) {
    const HostileCase cases[] = {
        // "../evil1.txt" and "foo/../../evil2.txt": unpacked inside.
        {"lhasa-dotdot.lzh",
         {{"evil1.txt", Sha256("this is bad.\n")}, {"evil2.txt", Sha256("this is also bad.\n")}},
         nullptr},
        // "/tmp/absolute_path.txt": kept below the destination.
        {"lhasa-abspath.lzh",
         {{"tmp", "dir"},
          {"tmp/absolute_path.txt", Sha256("This is a file that has an absolute filename.\n")}},
         nullptr},
        // A link foo.txt -> bar.txt, then a file foo.txt, which stands.
        {"lhasa-symlink1.lzh", {{"foo.txt", Sha256("hello world\n")}}, nullptr},
        // A link etc -> ../../etc (and -> /tmp), then etc/passwd through it:
        // the link is a file, which no folder can be made through.
        {"lhasa-symlink2.lzh", {}, "Error: etc/passwd: its folder cannot be created"},
        {"lhasa-symlink3.lzh", {}, "Error: etc/passwd: its folder cannot be created"},
        // "/tmp/ESC]2;malicious BEL LF": control characters become '_'.
        {"lhasa-badterm.lzh", {{"tmp", "dir"}, {"tmp/_]2;malicious__", Sha256("")}}, nullptr},
    };
    const bool tmpPasswdExisted = fs::exists("/tmp/passwd");
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir dir("lzh");
        // Two levels down, so that "../../etc" would still land in the test's folder.
        std::string destination = dir / "box/in/out";
        std::string report = Extract(Fixture(c.fixture), destination);
        if (c.error != nullptr) {
            EXPECT_TRUE(report.starts_with(c.error)) << report;
        } else {
            EXPECT_FALSE(SaysError(report)) << report;
            EXPECT_EQ(HashTree(destination), c.inside);
        }
        Tree everything = HashTree(dir.path());
        std::erase_if(everything,
                      [](const auto& entry) { return entry.first.starts_with("box/in/out"); });
        EXPECT_EQ(everything, (Tree{{"box", "dir"}, {"box/in", "dir"}}));
    }
    EXPECT_EQ(fs::exists("/tmp/passwd"), tmpPasswdExisted);
}

} // namespace
