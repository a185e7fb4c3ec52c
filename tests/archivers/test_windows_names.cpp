// Names as the Windows build makes them: each component one Windows keeps as
// given (no device, no trailing dot or space, no reserved character, at
// most 255 UTF-16 units), names that differ only in case taken for one, and
// every entry still a file of its own. The helper is run with the Windows
// policy forced (the test helper's "windows-names" mode) on archives of each
// kind, on one thread and on eight.

#include "CaseFold.h"
#include "EntryName.h"
#include "FaultyModule.h"
#include "LzhWriter.h"
#include "ModuleCall.h"
#include "TakenNames.h"
#include "TempDir.h"
#include "UnpackProtocol.h"
#include "WindowsName.h"
#include "ZipWriter.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

const ComponentLimit kUtf16Only{std::numeric_limits<std::size_t>::max(), 255};

std::string Repeat(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

// Whether Windows would create a file of exactly this name: told apart from
// the helper's own rules, by what Windows refuses or changes.
bool WindowsKeeps(const std::string& name) {
    if (name.empty() || name.back() == '.' || name.back() == ' ' || Utf16Length(name) > 255) {
        return false;
    }
    for (unsigned char c : name) {
        if (c < 0x20 || std::string("<>:\"|?*").find(static_cast<char>(c)) != std::string::npos) {
            return false;
        }
    }
    std::string base = name.substr(0, name.find('.'));
    base.erase(base.find_last_not_of(' ') + 1);
    for (char& c : base) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    static const std::set<std::string> kDevices = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
        "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",
        "LPT8", "LPT9", "COM¹", "COM²", "COM³", "LPT¹", "LPT²", "LPT³"};
    return kDevices.count(base) == 0;
}

TEST(WindowsName, MakesEachComponentOneWindowsKeeps) {
    const std::pair<std::string, std::string> cases[] = {
        // Device names, in any case, with any extension, spaces before the dot.
        {"NUL", "NUL_"},
        {"con", "con_"},
        {"aux.txt", "aux_.txt"},
        {"NUL.tar.gz", "NUL_.tar.gz"},
        {"Com1", "Com1_"},
        {"LPT9.log", "LPT9_.log"},
        {"COM0", "COM0_"},
        {"COM¹", "COM¹_"},
        {"lpt³.x", "lpt³_.x"},
        {"CON .txt", "CON _.txt"},
        {"prn..txt", "prn_..txt"},
        // Not device names.
        {"COM10", "COM10"},
        {"CONSOLE.txt", "CONSOLE.txt"},
        {"xnul", "xnul"},
        {"COM", "COM"},
        {"nul_", "nul_"},
        {"COM⁴", "COM⁴"},
        // Trailing dots and spaces would be dropped; leading ones stay.
        {"trail. ", "trail__"},
        {"name.", "name_"},
        {"...", "___"},
        {" ", "_"},
        {"NUL.", "NUL_"},
        {" lead", " lead"},
        {".hidden", ".hidden"},
        // Reserved and control characters.
        {"a:b", "a_b"},
        {"q?\"<>|*.txt", "q______.txt"},
        {"tab\there\x1f", "tab_here_"},
        {"日本語.txt", "日本語.txt"},
    };
    for (const auto& [component, safe] : cases) {
        const std::string made = WindowsSafeComponent(component, kUtf16Only);
        EXPECT_EQ(made, safe) << component;
        EXPECT_TRUE(WindowsKeeps(made)) << made;
        // The same name every time, and a safe name is left as it is.
        EXPECT_EQ(WindowsSafeComponent(made, kUtf16Only), made) << component;
    }
}

TEST(WindowsName, LongComponentsAreCutByUtf16UnitsKeepingExtensionAndMark) {
    struct Case {
        std::string component;
        std::size_t units; // after the cut
    };
    const std::string kanji = Repeat("議", 300); // one unit, three bytes each
    const std::string emoji = Repeat("😀", 200);  // two units, four bytes each
    const Case cases[] = {
        {kanji + "_1.txt", 255},
        {kanji + "_2.txt", 255},
        {Repeat("議", 251) + ".txt", 255}, // fits exactly: not cut
        {emoji + ".txt", 255},
        {emoji + ".tx", 254}, // never half a surrogate pair
        {Repeat("a", 256), 255},
        {"NUL." + Repeat("b", 300), 255}, // the device name goes before the cut
    };
    std::set<std::string> made;
    for (const Case& c : cases) {
        const std::string safe = WindowsSafeComponent(c.component, kUtf16Only);
        EXPECT_TRUE(IsValidUtf8(safe)) << c.component;
        EXPECT_TRUE(WindowsKeeps(safe)) << safe;
        EXPECT_EQ(Utf16Length(safe), c.units) << safe;
        if (Utf16Length(c.component) > 255) {
            const std::size_t dot = c.component.rfind('.');
            const std::string extension =
                c.component.size() - dot <= 32 ? c.component.substr(dot) : "";
            EXPECT_TRUE(safe.ends_with(NameMark(c.component.starts_with("NUL.")
                                                    ? "NUL_" + c.component.substr(3)
                                                    : c.component) +
                                       extension))
                << safe;
        } else {
            EXPECT_EQ(safe, c.component);
        }
        made.insert(safe);
    }
    EXPECT_EQ(made.size(), std::size(cases)); // two long names stay two
    // On a POSIX host the file system's 255 bytes hold as well.
    const std::string both = WindowsSafeComponent(kanji + ".txt", LimitFor(NamePolicy::Windows));
    EXPECT_LE(both.size(), 255u);
    EXPECT_TRUE(both.ends_with(".txt"));
}

TEST(WindowsName, PathsUnderEachPolicy) {
    struct Case {
        std::string raw;
        std::vector<std::string> posix;
        std::vector<std::string> windows;
    };
    const Case cases[] = {
        {"dir/NUL", {"dir", "NUL"}, {"dir", "NUL_"}},
        {"con/aux.txt", {"con", "aux.txt"}, {"con_", "aux_.txt"}},
        {"C:\\x\\y", {"C:", "x", "y"}, {"C_", "x", "y"}},
        {"trail. /a:b", {"trail. ", "a:b"}, {"trail__", "a_b"}},
        // ".. " is the parent folder once Windows drops the space: never here.
        {"a/.. /b", {"a", ".. ", "b"}, {"a", "___", "b"}},
        {"a/../b", {"b"}, {"b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeEntryPath(c.raw, NameEncoding::Guess, NamePolicy::Posix).components, c.posix)
            << c.raw;
        EXPECT_EQ(MakeEntryPath(c.raw, NameEncoding::Guess, NamePolicy::Windows).components,
                  c.windows)
            << c.raw;
    }
}

TEST(WindowsCaseKey, NamesWindowsTakesForOneShareAKey) {
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        {"README.TXT", "Readme.txt", true},
        {"ÄÖÜÀÿ", "äöüàŸ", true},
        {"ŁÓDŹ", "łódź", true},
        {"ǄǍǞ", "ǆǎǟ", false}, // Ǆ's title and small forms are not in the table
        {"ǍǞȞ", "ǎǟȟ", true},
        {"ΣΊΣΥΦΟΣ", "σίσυφος", true}, // final sigma too
        {"ΆΈΌΏΪ", "άέόώϊ", true},
        {"ДОКУМЕНТ Ёж Ѣ", "документ ёж ѣ", true},
        {"ＡＢＣ", "ａｂｃ", true},
        {"ḀẞỸ", "ḁßỹ", false}, // ß has no one-letter capital in the table
        {"ḀỸ", "ḁỹ", true},
        {"ⅫⒶԱ", "ⅻⓐա", true},
        {"café", "cafe\u0301", false}, // no normalisation, as NTFS
        {"a", "b", false},
        {"I", "ı", false},
        {"日本", "日本", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowsCaseKey(c.a) == WindowsCaseKey(c.b), c.same) << c.a << " " << c.b;
    }
    EXPECT_EQ(WindowsCaseKey("a\xff"
                             "b"),
              "A\xff"
              "B"); // bytes that are no character stay
}

TEST(TakenNames, TellsNamesApartAsEachPolicyCompares) {
    struct Given {
        std::string stored;
        bool folder;
        std::string posix;
        std::string windows;
    };
    const std::string readme = "Readme" + NameMark("Readme.txt") + ".txt";
    const Given entries[] = {
        {"README.TXT", false, "README.TXT", "README.TXT"},
        {"Readme.txt", false, "Readme.txt", readme},
        {readme, false, readme, "Readme" + NameMark("Readme.txt") + NameMark(readme) + ".txt"},
        {"README.TXT", false, "README.TXT", "README.TXT"}, // stored again
        {"Doc/", true, "Doc", "Doc"},
        {"doc/x.txt", false, "doc/x.txt", "Doc/x.txt"},
        {"DOC/SUB/y", false, "DOC/SUB/y", "Doc/SUB/y"},
        {"doc/sub/z", false, "doc/sub/z", "Doc/SUB/z"},
        {"DOC", false, "DOC", "Doc"}, // meets the folder, as on Windows
    };
    for (NamePolicy policy : {NamePolicy::Posix, NamePolicy::Windows}) {
        TakenNames names(policy);
        for (const Given& entry : entries) {
            EntryPath path = MakeEntryPath(entry.stored, NameEncoding::Guess, policy);
            std::string given;
            if (entry.folder) {
                names.SpellFolders(path, path.components.size());
                given = path.Display();
            } else {
                given = names.Distinguish(path, entry.stored).display;
                EXPECT_EQ(path.Display(), given);
            }
            EXPECT_EQ(given, policy == NamePolicy::Posix ? entry.posix : entry.windows)
                << entry.stored;
        }
    }
    // A name found in use although not given goes to the next mark.
    TakenNames names(NamePolicy::Windows);
    EntryPath path = MakeEntryPath("x.txt", NameEncoding::Guess, NamePolicy::Windows);
    const TakenNames::Given first = names.Distinguish(path, "x.txt");
    EXPECT_FALSE(first.again);
    EXPECT_EQ(names.Refused(path, "x.txt", first.display).display,
              "x" + NameMark("x.txt") + ".txt");
    EXPECT_TRUE(names.Distinguish(path, "x.txt").again);
}

// Archives whose entries Windows would merge, drop into devices or refuse.
struct Item {
    std::string name;
    std::string expected; // the path it must end at, when it can be told; else ""
};

const std::string kLongStem = Repeat("議事録", 100); // 300 characters

const std::vector<Item> kHostileItems = {
    {"dir/NUL", "dir/NUL_"},
    {"trail. ", "trail__"},
    {"trail", "trail"},
    {"a:b", "a_b"},
    {"a_b", ""},
    {"README.TXT", "README.TXT"},
    {"Readme.txt", ""},
    {"Doc/x.txt", "Doc/x.txt"},
    {"doc/y.txt", "Doc/y.txt"},
    {"COM¹.log", "COM¹_.log"},
    {"aux.txt", "aux_.txt"},
    {"q?\"<>|*.txt", "q______.txt"},
};

const std::vector<Item> kLongItems = {
    {kLongStem + "_第1回.txt", ""},
    {kLongStem + "_第2回.txt", ""},
};

// Only case tells these apart: nothing else makes the archive go in order.
std::vector<Item> CaseOnlyItems() {
    std::vector<Item> items = {
        {"x/README.TXT", "x/README.TXT"},
        {"Doc/1.txt", "Doc/1.txt"},
        {"doc/2.txt", "Doc/2.txt"},
        {"DOC/3.txt", "Doc/3.txt"},
        {"Ä/a", "Ä/a"},
        {"ä/b", "Ä/b"},
    };
    for (int i = 0; i < 20; ++i) {
        items.push_back({"filler/" + std::to_string(i), "filler/" + std::to_string(i)});
    }
    items.push_back({"x/readme.txt", ""});
    return items;
}

std::string ContentOf(std::size_t index) {
    return std::to_string(index + 1) + "\n";
}

// Every file below root by its content, with its path; fails on a content
// seen twice.
std::map<std::string, std::string> PathsByContent(const std::string& root) {
    std::map<std::string, std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        for (const auto& part : fs::path(relative)) {
            EXPECT_TRUE(WindowsKeeps(part.string())) << relative;
        }
        if (entry.is_regular_file()) {
            EXPECT_TRUE(paths.emplace(ReadTextFile(entry.path()), relative).second) << relative;
        }
    }
    return paths;
}

void ExpectWindowsSafeAndComplete(const std::string& root, const std::vector<Item>& items) {
    const std::map<std::string, std::string> paths = PathsByContent(root);
    EXPECT_EQ(paths.size(), items.size());
    std::set<std::string> keys;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto found = paths.find(ContentOf(i));
        ASSERT_NE(found, paths.end()) << items[i].name << " was lost";
        if (!items[i].expected.empty()) {
            EXPECT_EQ(found->second, items[i].expected) << items[i].name;
        }
        // Windows keeps them apart: no two paths are one name there.
        EXPECT_TRUE(keys.insert(WindowsCaseKey(found->second)).second) << found->second;
    }
    // Folders Windows would take for one are one.
    std::set<std::string> folderKeys;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory()) {
            const std::string relative = fs::relative(entry.path(), root).string();
            EXPECT_TRUE(folderKeys.insert(WindowsCaseKey(relative)).second) << relative;
        }
    }
}

enum class Kind { Zip, Lzh, Cab };

std::string WriteArchive(Kind kind, const TempDir& dir, const std::vector<Item>& items) {
    switch (kind) {
    case Kind::Zip: {
        // Written by zipfile: no data descriptors, so the helper decodes it
        // on its threads.
        std::string names;
        for (const Item& item : items) {
            names += item.name + "\n";
        }
        WriteTextFile(dir / "names.txt", names);
        EXPECT_EQ(Shell("python3 " + ShellQuote(AUTOUNPACK_CRAFTED_ARCHIVES) + " listed-names " +
                        ShellQuote(dir / "names.zip") + " < " + ShellQuote(dir / "names.txt")),
                  0);
        return dir / "names.zip";
    }
    case Kind::Lzh: {
        std::vector<LzhItem> lzh;
        for (std::size_t i = 0; i < items.size(); ++i) {
            lzh.push_back({items[i].name, LzhItem::Kind::File, ContentOf(i), true});
        }
        WriteLzh(dir / "names.lzh", lzh);
        return dir / "names.lzh";
    }
    case Kind::Cab: {
        // gcab stores the files as they lie, folders and all; Linux holds
        // each name, and case tells them apart here.
        std::string names;
        for (std::size_t i = 0; i < items.size(); ++i) {
            WriteTextFile(dir / ("in/" + items[i].name), ContentOf(i));
            names += " " + ShellQuote("./" + items[i].name); // else a colon reads as a URI
        }
        EXPECT_EQ(Shell("cd " + ShellQuote(dir / "in") + " && gcab -c ../names.cab" + names), 0);
        return dir / "names.cab";
    }
    }
    return {};
}

ArchiverModule ModuleFor(Kind kind) {
    switch (kind) {
    case Kind::Zip:
        return ArchiverModule::SevenZip;
    case Kind::Lzh:
        return ArchiverModule::Unlha;
    case Kind::Cab:
        break;
    }
    return ArchiverModule::Cab;
}

struct ArchiveCase {
    const char* name;
    Kind kind;
    std::vector<Item> items;
};

void PrintTo(const ArchiveCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<Item> Joined(std::vector<Item> a, const std::vector<Item>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class WindowsPolicy : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(WindowsPolicy, EveryEntryEndsAsASafeFileOfItsOwnOnEveryThreadCount) {
    TempDir dir("windows-names");
    const std::string archive = WriteArchive(GetParam().kind, dir, GetParam().items);
    const FaultyModule module("windows-names", ModuleFor(GetParam().kind));
    Tree first;
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(threads);
        const std::string out = dir / ("out" + std::string(threads));
        setenv(unpack_protocol::kThreadsVariable, threads, 1);
        const std::string report = module.Extract(archive, out);
        unsetenv(unpack_protocol::kThreadsVariable);
        ASSERT_FALSE(SaysError(report)) << report;
        ExpectWindowsSafeAndComplete(out, GetParam().items);
        if (first.empty()) {
            first = HashTree(out);
        } else {
            EXPECT_EQ(HashTree(out), first);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Archives, WindowsPolicy,
    ::testing::Values(ArchiveCase{"zip", Kind::Zip, Joined(kHostileItems, kLongItems)},
                      ArchiveCase{"zip_case_only", Kind::Zip, CaseOnlyItems()},
                      ArchiveCase{"lzh", Kind::Lzh, Joined(kHostileItems, kLongItems)},
                      ArchiveCase{"lzh_case_only", Kind::Lzh, CaseOnlyItems()},
                      // A cabinet holds names of at most 255 bytes.
                      ArchiveCase{"cab", Kind::Cab, kHostileItems},
                      ArchiveCase{"cab_case_only", Kind::Cab, CaseOnlyItems()}),
    [](const auto& info) { return std::string(info.param.name); });

// A file the destination already holds is never replaced under a name
// Windows may take for another's: the entry takes a name of its own.
TEST(WindowsPolicy, FileAlreadyInTheDestinationStays) {
    TempDir dir("windows-names");
    WriteZip(dir / "one.zip", {{"Notes.TXT", ZipItem::Kind::File, "from the archive"}});
    WriteTextFile(dir / "out/Notes.TXT", "there before");
    const std::string report = FaultyModule("windows-names").Extract(dir / "one.zip", dir / "out");
    ASSERT_FALSE(SaysError(report)) << report;
    EXPECT_EQ(ReadTextFile(dir / "out/Notes.TXT"), "there before");
    EXPECT_EQ(ReadTextFile(dir / ("out/Notes" + NameMark("Notes.TXT") + ".TXT")),
              "from the archive");
}

} // namespace
