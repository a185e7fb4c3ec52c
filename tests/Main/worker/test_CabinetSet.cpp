// Cabinet sets: found from any part, unpacked once from the first part with
// every part consumed, waiting for parts still on their way.
#include "Main/ArchiveFingerprint.h"
#include "Main/CabinetHeader.h"
#include "Main/CabinetSet.h"
#include "Main/ExtractThread.h"
#include "Main/Extraction.h"
#include "Main/TargetList.h"
#include "platform/SystemPaths.h"
#include "unit_archive/ArchieverDllVariants.h"

#include "CabinetSetWriter.h"
#include "FolderNames.h"
#include "TempDir.h"
#include "UiLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// run. Values stay within 0 to 10, which leaves MSZIP something to compress.
std::string Bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() % 11);
    }
    return bytes;
}

// Three files in three parts: the big one runs through the whole middle
// part, so every kind of continued entry is there.
const std::vector<CabinetSetFile>& SetFiles() {
    // Built once and shared, so the content written into a set and the content expected from it
    // are the same bytes. Folders are separated by backslashes, as cabinets store them.
    static const std::vector<CabinetSetFile> files = {
        {"readme.txt", Bytes(10000, 1)},
        {"data\\big.bin", Bytes(120000, 2)},
        {"data\\tail.txt", Bytes(23000, 3)},
    };
    return files;
}

// What the files of the set are called once placed beside a first part named p1.cab.
std::map<std::string, std::string> PlacedFiles(const std::string& prefix = "p1_") {
    std::map<std::string, std::string> placed;
    for (const CabinetSetFile& file : SetFiles()) {
        std::string name = file.name;
        // Folders are flattened into the name: data\big.bin is expected as p1_data_big.bin.
        std::replace(name.begin(), name.end(), '\\', '_');
        placed[prefix + name] = file.content;
    }
    return placed;
}

// Five minutes is past the time a freshly written part is waited for. A failed assertion here only
// returns from this helper; the calling test goes on.
void DateBack(const std::string& path) {
    ASSERT_EQ(Shell("touch -d '-5 minutes' " + ShellQuote(path)), 0);
}

std::vector<std::string> WriteSet(const TempDir& folder, const CabinetSetLayout& layout = {},
                                  bool dateBack = true) {
    // The paths are returned in set order, so parts[1] is the middle part wherever a test picks
    // one out.
    const std::vector<std::string> parts = {folder / "p1.cab", folder / "p2.cab",
                                            folder / "p3.cab"};
    WriteCabinetSet(parts, SetFiles(), layout);
    for (const std::string& part : parts) {
        if (dateBack) {
            DateBack(part);
        }
    }
    return parts;
}

TEST(CabinetSetWriter, WritesSetsThatAnotherReaderUnpacksWhole) {
    for (const bool mszip : {false, true}) {
        SCOPED_TRACE(mszip ? "MSZIP" : "stored");
        const TempDir folder("set");
        CabinetSetLayout layout;
        layout.mszip = mszip;
        WriteSet(folder, layout);
        // Only the first part is named; cabextract finds the others through the names in the
        // headers. This checks the writer on its own, so a failure in the tests below is not put
        // down to bad test data.
        ASSERT_EQ(Shell("cabextract -q -d " + ShellQuote(folder / "out") + " " +
                        ShellQuote(folder / "p1.cab")),
                  0);
        for (const CabinetSetFile& file : SetFiles()) {
            std::string path = file.name;
            // cabextract makes real subfolders, unlike the flattened names PlacedFiles expects.
            std::replace(path.begin(), path.end(), '\\', '/');
            EXPECT_EQ(ReadTextFile(folder / ("out/" + path)), file.content) << path;
        }
    }
}

TEST(CabinetHeader, IsReadWholeOrNotAtAll) {
    const TempDir folder("set");
    CabinetSetLayout layout;
    // The reserve lies between the fixed header and the names, so the parser has to skip 300 bytes
    // to reach them.
    layout.headerReserve = 300;
    layout.storedNames = {"C:\\SET\\ONE.CAB", "two.cab", "three.cab"};
    WriteSet(folder, layout);
    const std::string bytes = ReadTextFile(folder / "p2.cab");
    const auto header = ParseCabinetHeader(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->setId, layout.setId);
    // Parts are counted from 0, so p2.cab has index 1.
    EXPECT_EQ(header->index, 1);
    // The header gives the name as stored, DOS folders included; CabinetPartName takes it down to
    // the file name.
    EXPECT_EQ(header->previous, "C:\\SET\\ONE.CAB");
    EXPECT_EQ(CabinetPartName(header->previous), "ONE.CAB");
    EXPECT_EQ(header->next, "three.cab");
    // Cut anywhere before the end of its last name, it is no header.
    const std::size_t end = bytes.find("disk3") + 6;
    // The end lies 6 bytes after the start of "disk3": five letters and the closing zero. Every
    // shorter piece, the empty one included, must be refused.
    for (std::size_t length = 0; length < end; ++length) {
        EXPECT_FALSE(ParseCabinetHeader(bytes.substr(0, length))) << length;
    }
    // The names are all the parser needs; the file entries behind them may be missing.
    EXPECT_TRUE(ParseCabinetHeader(bytes.substr(0, end)));
    // A name longer than a DOS name can be is no name.
    std::string unterminated = bytes.substr(0, 36 + 4 + 300) + std::string(300, 'x');
    // The names start at byte 340, after 36 bytes of fixed header, 4 bytes of reserve sizes and
    // the 300 reserved bytes. From there on come 300 letters with no closing zero.
    EXPECT_FALSE(ParseCabinetHeader(unterminated));
    EXPECT_EQ(CabinetPartName(".."), "");
    // Both slashes separate folders, and only the last piece counts, so the ".." in the middle has
    // no effect.
    EXPECT_EQ(CabinetPartName("a/b\\..\\c.cab"), "c.cab");
}

// How a set lies in its folder, and what resolving it from each part gives.
struct ResolveCase {
    // Also used as the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* label;
    // Fills a fresh, empty folder before any part is resolved.
    std::function<void(const TempDir&)> arrange;
    CabinetSet::Kind kind;
    const char* problemNames; // a text the problem must hold
};

class CabinetSetResolution : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(CabinetSetResolution, FromEveryPartGivesTheWholeSetOrWhatIsWrong) {
    const ResolveCase& c = GetParam();
    const TempDir folder("set");
    c.arrange(folder);
    for (const std::string name : {"p1.cab", "p2.cab", "p3.cab"}) {
        // A case may leave parts out; only those present can be asked.
        if (!fs::exists(folder / name)) {
            continue;
        }
        SCOPED_TRACE(name);
        const CabinetSet set = ResolveCabinetSet(folder / name);
        if (c.kind == CabinetSet::Kind::Whole) {
            EXPECT_EQ(set.kind, CabinetSet::Kind::Whole) << set.problem;
            // The list must be the same, in set order, whichever part was asked.
            EXPECT_EQ(set.parts, (std::vector<std::string>{folder / "p1.cab", folder / "p2.cab",
                                                           folder / "p3.cab"}));
        } else if (name != std::string("p2.cab") || c.kind == CabinetSet::Kind::Single) {
            // In the Missing and Broken cases p2.cab is not asked, as it is itself the part that
            // is absent, unreadable or from another set, and would give a different answer from
            // its neighbours.
            EXPECT_EQ(set.kind, c.kind) << set.problem;
            EXPECT_NE(set.problem.find(c.problemNames), std::string::npos) << set.problem;
        }
    }
}

// Each case is a whole set or one with its middle part disturbed, apart from the lone cabinet at
// the end. The closing lambda names the tests by their labels.
INSTANTIATE_TEST_SUITE_P(
    Cases, CabinetSetResolution,
    ::testing::Values(
        ResolveCase{"plain", [](const TempDir& f) { WriteSet(f); }, CabinetSet::Kind::Whole, ""},
        ResolveCase{"namesInOtherCaseBehindDosFoldersAndAHeaderReserve",
                    [](const TempDir& f) {
                        // The files on disk are still p1.cab to p3.cab. A stored name has to lose
                        // its folder and be matched without regard to case: ..\P2.Cab finds
                        // p2.cab.
                        CabinetSetLayout layout;
                        layout.storedNames = {"A:\\SET\\P1.CAB", "..\\P2.Cab", "a:/x/p3.CAB"};
                        // Pushes the names more than 600 bytes into each part.
                        layout.headerReserve = 600;
                        WriteSet(f, layout);
                    },
                    CabinetSet::Kind::Whole, ""},
        ResolveCase{"middleMissing",
                    [](const TempDir& f) {
                        WriteSet(f);
                        fs::remove(f / "p2.cab");
                    },
                    CabinetSet::Kind::Missing, "missing: p2.cab"},
        ResolveCase{"aMissingNameWithControlCharactersIsShownWithout",
                    [](const TempDir& f) {
                        CabinetSetLayout layout;
                        // No file has this name, so the part counts as missing although p2.cab is
                        // there. In the message each control character becomes one underscore:
                        // line feed and escape give two, and the two bytes C2 85, a single
                        // character in UTF-8, give one.
                        layout.storedNames = {"p1.cab", "p2\n\x1B[2J\xC2\x85.cab", "p3.cab"};
                        WriteSet(f, layout);
                    },
                    CabinetSet::Kind::Missing, "missing: p2__[2J_.cab (named by "},
        ResolveCase{"middleNotACabinet",
                    [](const TempDir& f) {
                        WriteSet(f);
                        // The signature is right, but the text ends before a header would.
                        WriteTextFile(f / "p2.cab", "MSCF but nothing more");
                    },
                    CabinetSet::Kind::Broken, "p2.cab is not a cabinet"},
        ResolveCase{"middleOfAnotherSet",
                    [](const TempDir& f) {
                        WriteSet(f);
                        CabinetSetLayout other;
                        // This p2.cab is also a middle part, but its neighbours are q1.cab and
                        // q3.cab. The expected text stops at "q" so that it fits the message from
                        // p1.cab as well as the one from p3.cab.
                        other.storedNames = {"q1.cab", "p2.cab", "q3.cab"};
                        const TempDir elsewhere("other");
                        WriteSet(elsewhere, other);
                        fs::copy_file(elsewhere / "p2.cab", f / "p2.cab",
                                      fs::copy_options::overwrite_existing);
                    },
                    CabinetSet::Kind::Broken, "does not continue it (it names q"},
        ResolveCase{"aCabinetAlone",
                    [](const TempDir& f) {
                        WriteTextFile(f / "a.txt", "a");
                        ASSERT_EQ(Shell("cd " + ShellQuote(f.path()) + " && gcab -c p1.cab a.txt"),
                                  0);
                    },
                    CabinetSet::Kind::Single, ""}),
    [](const ::testing::TestParamInfo<ResolveCase>& info) { return info.param.label; });

// The worker over a list of its own, with the real modules.
class CabinetSetWorker : public ::testing::Test {
protected:
    // Comes before any worker is started, as LogReports looks for the log beside this path.
    void SetUp() override { platform::OverrideExecutablePathForTesting(home / "autounpack"); }
    void TearDown() override {
        // A failed assertion skips Finish and leaves the worker behind; it has to go before the
        // path override is taken back.
        worker.reset();
        platform::OverrideExecutablePathForTesting("");
    }

    // Makes a new worker over the same list each time, so a test can go through several rounds of
    // Start and Finish.
    void Start() {
        worker = std::make_unique<TExtractThread>(targets);
        worker->Resume();
    }
    void Finish() {
        // The request to end is made before the Resume, so that a paused worker wakes up to find
        // it. Without the Resume, WaitFor would wait for a thread that is at rest.
        worker->Terminate();
        if (worker->Paused()) {
            worker->Resume();
        }
        worker->WaitFor();
        worker.reset();
    }
    bool AllDone() const {
        for (int i = 0; i < targets.Count(); ++i) {
            if (targets.State(i) != tsDone) {
                return false;
            }
        }
        // An empty list does not count as done, so a wait cannot end before anything was listed.
        return targets.Count() > 0;
    }
    // Counts the "OUTPUT:" marks in the log. The log grows over the whole test, so a test with
    // several rounds compares against the count taken before.
    int LogReports() const {
        const std::string log = ReadTextFile(home / "autounpack.log");
        int count = 0;
        for (auto at = log.find("OUTPUT:"); at != std::string::npos;
             at = log.find("OUTPUT:", at + 1)) {
            ++count;
        }
        return count;
    }
    // The watched folder holds exactly these files with this content.
    void ExpectWatched(const std::map<std::string, std::string>& expected) const {
        std::set<std::string> names;
        for (const auto& [name, content] : expected) {
            names.insert(name);
        }
        // Comparing the full sets of names catches an extra file as well as a lacking one.
        EXPECT_EQ(NamesIn(watched.path()), names) << "a file not placed once, or a part left";
        for (const auto& [name, content] : expected) {
            // Compared inside EXPECT_TRUE, so a failure does not print contents of up to 120000
            // bytes.
            EXPECT_TRUE(ReadTextFile(watched / name) == content) << name << " is not whole";
        }
    }

    TempDir home{"home"};
    TempDir watched{"watched"};
    TempDir tmp{"tmp"};
    // Declared after the folders, so that they are not themselves made inside tmp, and undone
    // before tmp goes away.
    TmpDirOverride tmpOverride{tmp.path()};
    TTargetList targets;
    // Declared after targets and so destroyed before the list it works on.
    std::unique_ptr<TExtractThread> worker;
};

TEST_F(CabinetSetWorker, ASetComesApartOnceFromItsFirstPartWhicheverPartIsMetFirst) {
    // The shared two-part set, as cabextract unpacks it.
    const std::string fixtures = AUTOUNPACK_TEST_DATA "/cab/";
    const TempDir reference("reference");
    ASSERT_EQ(Shell("cabextract -q -d " + ShellQuote(reference.path()) + " " +
                    ShellQuote(fixtures + "test_read_format_cab_multi.p1.cab")),
              0);
    std::map<std::string, std::string> fixtureFiles;
    for (const auto& entry : fs::recursive_directory_iterator(reference.path())) {
        if (entry.is_regular_file()) {
            std::string relative = fs::relative(entry.path(), reference.path()).string();
            // Flattens the reference tree the way the program names placed files, so the two can
            // be compared by name.
            std::replace(relative.begin(), relative.end(), '/', '_');
            fixtureFiles["test_read_format_cab_multi.p1_" + relative] =
                ReadTextFile(entry.path().string());
        }
    }
    ASSERT_FALSE(fixtureFiles.empty());

    // Indexes into parts, giving the order in which they are listed. Three entries stand for the
    // written set and two for the shared one, which gives 6 + 2 = 8 rounds.
    std::vector<int> order = {0, 1, 2};
    do {
        std::vector<std::string> parts;
        std::map<std::string, std::string> expected;
        if (order.size() == 3) {
            parts = WriteSet(watched);
            expected = PlacedFiles();
        } else {
            for (const char* name :
                 {"test_read_format_cab_multi.p1.cab", "test_read_format_cab_multi.p2.cab"}) {
                fs::copy_file(fixtures + name, watched / name);
                // A part without write permission would stay in the folder after unpacking, and
                // the check for leftovers would fail.
                fs::permissions(watched / name, fs::perms::owner_write, fs::perm_options::add);
                DateBack(watched / name);
                parts.push_back(watched / name);
            }
            expected = fixtureFiles;
        }
        std::string listed;
        for (const int i : order) {
            targets.Append(parts[i], tsWaiting);
            listed += fs::path(parts[i]).filename().string() + " ";
        }
        SCOPED_TRACE("listed " + listed);
        // The log is not cleared between rounds, so each round looks for exactly one report more.
        const int reportsBefore = LogReports();
        Start();
        ASSERT_TRUE(RunUiUntil([&] { return AllDone(); }));
        // The worker is stopped before the folder is checked, so nothing changes while it is read.
        Finish();
        ExpectWatched(expected);
        EXPECT_EQ(LogReports(), reportsBefore + 1) << "the set was not unpacked exactly once";
        // Deleting from the end leaves the indexes still to come unchanged.
        for (int i = targets.Count() - 1; i >= 0; --i) {
            targets.Delete(i);
        }
        // The parts are already consumed; the placed files are cleared so that the next round
        // starts with an empty folder.
        for (const auto& [name, content] : expected) {
            fs::remove(watched / name);
        }
        // Then the shared set in both orders.
        if (order.size() == 3 && order == std::vector<int>{2, 1, 0}) {
            order = {0, 1};
            // Skips next_permutation, so that {0, 1} itself gets a round before {1, 0} does.
            continue;
        }
        // Returns false once it has wrapped round to sorted order, here after {1, 0}, and that
        // ends the test.
        if (!std::next_permutation(order.begin(), order.end())) {
            break;
        }
    } while (true);
}

TEST_F(CabinetSetWorker, ASetCopiedInPartByPartComesApartOnlyOnceEveryPartIsWhole) {
    // Made elsewhere, then copied in slowly, the middle part last.
    const TempDir made("made");
    const std::vector<std::string> parts = WriteSet(made);
    // The worker starts on an empty list, so it meets the parts one by one as they are listed.
    Start();
    for (const char* name : {"p3.cab", "p1.cab", "p2.cab"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadTextFile(made / name);
        // The descriptor stays open until the second half is written, as with a slow copy. O_EXCL
        // makes the open fail if the file is already there.
        const int fd = open((watched / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size() / 2), ssize_t(bytes.size() / 2));
        targets.Append(watched / name, tsWaiting);
        // The condition never holds, so this simply lets the worker run for 1.2 s with the part
        // half written.
        RunUiUntil([] { return false; }, std::chrono::milliseconds(1200));
        EXPECT_FALSE(fs::exists(watched / "p1_readme.txt")) << "unpacked before it was whole";
        // Half of an odd size is rounded down, so the rest is worked out by subtraction: 5 bytes
        // go as 2 and 3.
        const std::size_t rest = bytes.size() - bytes.size() / 2;
        ASSERT_EQ(write(fd, bytes.data() + bytes.size() / 2, rest), ssize_t(rest));
        close(fd);
    }
    ASSERT_TRUE(RunUiUntil([&] { return AllDone(); }));
    Finish();
    ExpectWatched(PlacedFiles());
    // The rounds spent waiting for parts must leave no report of their own.
    EXPECT_EQ(LogReports(), 1);
}

TEST_F(CabinetSetWorker, AReadOnlyPartStaysAndTheSetIsNotUnpackedAgain) {
    const std::vector<std::string> parts = WriteSet(watched);
    // Mode 0444 still lets the part be read, so the set can be unpacked; the part just cannot be
    // consumed.
    ASSERT_EQ(chmod(parts[1].c_str(), 0444), 0);
    for (const std::string& part : parts) {
        targets.Append(part, tsWaiting);
    }
    Start();
    // The read-only part has to reach tsDone too, although its file stays where it is.
    ASSERT_TRUE(RunUiUntil([&] { return AllDone(); }));
    // Long enough for a second pass at anything still waiting.
    RunUiUntil([] { return false; }, std::chrono::milliseconds(500));
    Finish();
    std::map<std::string, std::string> expected = PlacedFiles();
    // The two writable parts are not expected: they must be gone.
    expected["p2.cab"] = ReadTextFile(parts[1]);
    ExpectWatched(expected);
    EXPECT_EQ(LogReports(), 1);
}

// Calls ExtractArchive directly, with no worker or list, so each call gives one state and one
// output text to check.
class CabinetSetExtraction : public ::testing::Test {
protected:
    TempDir watched{"watched"};
    TempDir tmp{"tmp"};
    TmpDirOverride tmpOverride{tmp.path()};
    TArchieverDll7zip32 zip;
    TArchieverDllUnlha32 lzh;
    TArchieverDllCab32 cab;
    // Holds the addresses of the three adapters above, so it must be declared after them.
    ExtractionAdapters adapters{&zip, &lzh, &cab};
    std::string output;
    // Receives the paths of the set's parts other than the one handed to ExtractArchive, in set
    // order.
    std::vector<std::string> otherParts;
};

TEST_F(CabinetSetExtraction, AMissingPartWaitsThenFailsNamingItAndTheSetComesApartWhenItArrives) {
    CabinetSetLayout layout;
    layout.mszip = true;
    const std::vector<std::string> parts = WriteSet(watched, layout);
    const std::string middle = ReadTextFile(parts[1]);
    fs::remove(parts[1]);

    // Just written: the middle part may be on its way.
    ASSERT_EQ(Shell("touch " + ShellQuote(parts[0])), 0);
    // The recent date of the first part alone is enough to hold the set back, although the last
    // part is minutes old.
    EXPECT_EQ(ExtractArchive(parts[0], false, adapters, output), tsNotReady);
    EXPECT_EQ(output, "");
    DateBack(parts[0]);
    // Nothing but the date has changed since the call above, and that turns waiting into failure.
    EXPECT_EQ(ExtractArchive(parts[0], false, adapters, output), tsFailed);
    EXPECT_EQ(output, "Error: " + parts[0] +
                          ": a part of the cabinet set is missing: p2.cab "
                          "(named by p1.cab)");
    // A failed set is left whole: no part consumed and nothing placed.
    EXPECT_EQ(NamesIn(watched.path()), (std::set<std::string>{"p1.cab", "p3.cab"}));

    // Its arrival ends the failed archive's pause.
    const auto before = RetryFingerprintOf(parts[0]);
    WriteTextFile(parts[1], middle);
    // The first part itself is untouched, so its fingerprint must also depend on the other parts
    // of its set.
    EXPECT_FALSE(RetryFingerprintOf(parts[0]) == before);
    DateBack(parts[1]);
    output.clear();
    // Asked from the last part, yet the files below are still expected under the first part's
    // name, with the p1_ prefix.
    ASSERT_EQ(ExtractArchive(parts[2], false, adapters, output, {}, {}, &otherParts), tsDone)
        << output;
    EXPECT_EQ(otherParts, (std::vector<std::string>{parts[0], parts[1]}));
    for (const auto& [name, content] : PlacedFiles()) {
        EXPECT_TRUE(ReadTextFile(watched / name) == content) << name;
    }
    // Three placed files and nothing else, so all three parts have been consumed.
    EXPECT_EQ(NamesIn(watched.path()).size(), PlacedFiles().size()) << "a part was left";
}

TEST_F(CabinetSetExtraction, PartsOfNoWatchedKindAreFoundWithoutRegardToCase) {
    // Each name differs in case from the stored one below: DISK.C02 on disk is disk.c02 in the
    // headers. WriteSet always uses p1.cab to p3.cab, so the set is written directly here.
    const std::vector<std::string> parts = {watched / "disk.cab", watched / "DISK.C02",
                                            watched / "Disk.c03"};
    CabinetSetLayout layout;
    layout.storedNames = {"DISK.CAB", "disk.c02", "DISK.C03"};
    WriteCabinetSet(parts, SetFiles(), layout);
    for (const std::string& part : parts) {
        DateBack(part);
    }
    ASSERT_EQ(ExtractArchive(parts[0], false, adapters, output, {}, {}, &otherParts), tsDone)
        << output;
    EXPECT_EQ(otherParts, (std::vector<std::string>{parts[1], parts[2]}));
    EXPECT_EQ(NamesIn(watched.path()).size(), PlacedFiles().size()) << "a part was left";
    // The prefix follows the first part's file name, so disk.cab gives disk_readme.txt.
    for (const auto& [name, content] : PlacedFiles("disk_")) {
        EXPECT_TRUE(ReadTextFile(watched / name) == content) << name;
    }
}

TEST_F(CabinetSetExtraction, APartOfNoSetItCanReachIsAnErrorNamingWhatItExpected) {
    const std::vector<std::string> parts = WriteSet(watched);
    WriteTextFile(watched / "a.txt", "a");
    // Replaces the first part with an unrelated cabinet that names no neighbour, dates it back so
    // that it is not waited for, and clears away a.txt so that only the three cabinets remain.
    ASSERT_EQ(Shell("cd " + ShellQuote(watched.path()) +
                    " && rm p1.cab && gcab -c p1.cab a.txt"
                    " && rm a.txt && touch -d '-5 minutes' p1.cab"),
              0);
    EXPECT_EQ(ExtractArchive(parts[1], false, adapters, output), tsFailed);
    EXPECT_EQ(output, "Error: " + parts[1] +
                          ": p2.cab names p1.cab as the part before it, but p1.cab does not "
                          "continue it");
    EXPECT_EQ(NamesIn(watched.path()), (std::set<std::string>{"p1.cab", "p2.cab", "p3.cab"}));
}

// The unpacker reads exactly the parts the program claimed: a link named
// exactly as a header names a part, leading to a cabinet elsewhere, is never
// read, while the real part (found without regard to case) is claimed,
// unpacked and consumed.
TEST_F(CabinetSetExtraction, TheClaimedPartsAreReadNeverALinkNamedLikeOne) {
    CabinetSetLayout layout;
    layout.storedNames = {"p1.cab", "P2.CAB", "p3.cab"};
    const std::vector<std::string> parts = {watched / "p1.cab", watched / "p2.cab",
                                            watched / "p3.cab"};
    WriteCabinetSet(parts, SetFiles(), layout);
    // Elsewhere, a part of the same set and shape holding other bytes.
    TempDir elsewhere("elsewhere");
    std::vector<CabinetSetFile> others = SetFiles();
    for (CabinetSetFile& file : others) {
        // Same sizes but another seed: if the link were read, the files would still come out
        // complete, and only their content would show it.
        file.content = Bytes(file.content.size(), 99);
    }
    const std::vector<std::string> outsideParts = {elsewhere / "p1.cab", elsewhere / "p2.cab",
                                                   elsewhere / "p3.cab"};
    WriteCabinetSet(outsideParts, others, layout);
    const std::string outsider = ReadTextFile(outsideParts[1]);
    // The link matches the stored name P2.CAB letter for letter, while the real part matches only
    // without regard to case.
    fs::create_symlink(outsideParts[1], watched / "P2.CAB");
    for (const std::string& part : parts) {
        DateBack(part);
    }

    ASSERT_EQ(ExtractArchive(parts[0], false, adapters, output, {}, {}, &otherParts), tsDone)
        << output;
    // The second entry of the set is the real p2.cab, not the link.
    EXPECT_EQ(otherParts, (std::vector<std::string>{parts[1], parts[2]}));
    for (const auto& [name, content] : PlacedFiles()) {
        EXPECT_TRUE(ReadTextFile(watched / name) == content)
            << name << " is not the claimed part's";
    }
    // Consuming the parts must neither remove the link nor change the file it leads to.
    EXPECT_TRUE(fs::is_symlink(watched / "P2.CAB"));
    EXPECT_EQ(ReadTextFile(outsideParts[1]), outsider);
}

} // namespace
