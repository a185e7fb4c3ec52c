// The watched folder is shared ground: what others plant there (journals,
// temporary copies, files under placed names) and what happens to it while
// a placement runs (a new archive, a failed flush, a renamed folder, a kill)
// never makes the program delete, move or create what it did not write.
// Run against autounpack-cli as a real process; strace widens the races.
#include "ChildProcesses.h"
#include "CliProcess.h"
#include "Main/PlacementJournal.h"
#include "Main/PlacementKey.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string Field(const std::string& text) {
    return text + std::string(1, '\0');
}

// A journal as the program before this change wrote and trusted it: names
// and modification times only.
std::string OldJournal(const std::string& archive,
                       const std::vector<std::pair<std::string, std::string>>& namesAndFiles) {
    std::string text = Field("autounpack placement 1") + Field(archive) +
                       Field(std::to_string(namesAndFiles.size()));
    for (const auto& [name, file] : namesAndFiles) {
        struct stat st {};
        stat(file.c_str(), &st);
        text += Field(name) + Field(std::to_string(st.st_mtim.tv_sec)) +
                Field(std::to_string(st.st_mtim.tv_nsec));
    }
    return text + Field("end");
}

bool StraceRuns() {
    return Shell("strace -qq -e inject=syncfs:delay_enter=1 true >/dev/null 2>&1") == 0;
}

// Whether a thread of a program strace started is at the flush of a file system.
bool HeldInSyncfs(pid_t strace) {
    for (const ChildProcess& child : ChildProcessesOf(strace)) {
        const std::string tasks = "/proc/" + std::to_string(child.pid) + "/task";
        std::error_code error;
        for (const auto& task : fs::directory_iterator(tasks, error)) {
            long call = -1;
            std::ifstream(task.path() / "syscall") >> call;
            if (call == SYS_syncfs) {
                return true;
            }
        }
    }
    return false;
}

// A second user of the machine, made when missing; nothing when this is not root.
std::optional<passwd> OtherUser() {
    const char* other = "autounpack-other";
    if (geteuid() != 0 ||
        (getpwnam(other) == nullptr &&
         Shell(std::string("useradd --system --no-create-home ") + other + " 2>/dev/null") != 0)) {
        return std::nullopt;
    }
    const passwd* entry = getpwnam(other);
    return entry != nullptr ? std::optional<passwd>(*entry) : std::nullopt;
}

// Another user who, the moment a journal appears in folder, takes every name
// a placement used to set files aside under beside it.
class NameTaker {
public:
    NameTaker(const std::string& folder, const passwd& user) {
        pid_ = fork();
        if (pid_ != 0) {
            return;
        }
        if (setgid(user.pw_gid) != 0 || setuid(user.pw_uid) != 0) {
            _exit(2);
        }
        std::set<std::string> taken;
        for (;;) {
            DIR* listing = opendir(folder.c_str());
            while (const dirent* entry = listing ? readdir(listing) : nullptr) {
                const std::string name = entry->d_name;
                if (IsJournalName(name) && taken.insert(name).second) {
                    std::vector<std::string> names{".archive", ".part0", ".part1"};
                    for (int i = 0; i < 40; ++i) {
                        names.push_back("." + std::to_string(i));
                    }
                    for (const std::string& suffix : names) {
                        const std::string path = folder + "/" + name + suffix;
                        close(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
                    }
                }
            }
            if (listing != nullptr) {
                closedir(listing);
            }
            usleep(100);
        }
    }
    ~NameTaker() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    NameTaker(const NameTaker&) = delete;
    NameTaker& operator=(const NameTaker&) = delete;

private:
    pid_t pid_ = -1;
};

class PlacementSafety : public ::testing::Test {
public: // the planting cases reach in
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("TMPDIR", tmp.path().c_str(), 1);
        WriteTextFile(work / "readme.txt", "read me");
        for (int i = 0; i < 9; ++i) {
            WriteTextFile(work / ("d/f" + std::to_string(i) + ".bin"), std::string(4096, 'a' + i));
        }
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("TMPDIR");
    }
    std::string Zip(const std::string& name, const std::string& files = "readme.txt d") {
        MakeArchive(work.path(), "zip -qr", files, watched / name);
        return watched / name;
    }
    std::string Log() const { return ReadTextFile(home / "autounpack-cli.log"); }
    // The names in the watched folder the program made: its journals and
    // the files it placed (stem_...).
    std::set<std::string> Placed(const std::string& stem) const {
        std::set<std::string> names;
        for (const std::string& name : NamesIn(watched.path())) {
            if (name.starts_with(stem + "_") || IsJournalName(name)) {
                names.insert(name);
            }
        }
        return names;
    }
    std::set<std::string> TenFiles(const std::string& stem) const {
        std::set<std::string> names{stem + "_readme.txt"};
        for (int i = 0; i < 9; ++i) {
            names.insert(stem + "_d_f" + std::to_string(i) + ".bin");
        }
        return names;
    }
    int LeftAloneLines() const {
        const std::string log = Log();
        int count = 0;
        for (auto at = log.find("Left alone: "); at != std::string::npos;
             at = log.find("Left alone: ", at + 1)) {
            ++count;
        }
        return count;
    }
    // The program's key, made as its first run makes it.
    std::string Key() {
        std::string reason;
        const std::string key = PlacementKey(reason);
        EXPECT_FALSE(key.empty()) << reason;
        return key;
    }
    std::vector<std::string> Strace(const std::vector<std::string>& straceArguments,
                                    const std::vector<std::string>& programArguments,
                                    const std::string& output = "/dev/null") {
        std::vector<std::string> arguments{"-f", "-qq", "-o", output};
#ifdef AUTOUNPACK_SANITIZED
        // The leak check cannot run in a traced process and would fail its exit.
        arguments.insert(arguments.end(), {"-E", "LSAN_OPTIONS=detect_leaks=0"});
#endif
        arguments.insert(arguments.end(), straceArguments.begin(), straceArguments.end());
        arguments.push_back(home.Program());
        arguments.insert(arguments.end(), programArguments.begin(), programArguments.end());
        return arguments;
    }

    CliHome home;
    TempDir tmp{"tmp"};
    TempDir work{"work"};
    TempDir watched{"watched"};
    TempDir victim{"victim"};
};

// What each planted journal tries to have deleted or created.
struct PlantCase {
    const char* label;
    std::function<void(PlacementSafety&, const std::string& journal)> plant;
    std::vector<std::string> mustStay; // relative to the watched folder
    std::vector<std::string> mustNotBeMade;
};

class PlantedJournal : public PlacementSafety, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(PlantedJournal, IsLeftAloneWithOneLineInTheLog) {
    const PlantCase& c = GetParam();
    const std::string archive = Zip("pack.zip", "readme.txt");
    WriteTextFile(victim / "abs.txt", "absolute");
    WriteTextFile(victim / "rel.txt", "relative");
    WriteTextFile(victim / "link.txt", "through a link");
    fs::create_directory_symlink(victim.path(), watched / "lnk");
    WriteTextFile(watched / "photo.jpg", "the user's photo");
    WriteTextFile(watched / "pack_notes.txt", "the user's own notes");
    const std::string journal = ".autounpack-placement.Ab12Cd34";
    c.plant(*this, watched / journal);

    // A start of the watcher, then an archive unpacked: both recover first.
    // The watcher is stopped once its recovery has said so, however long its
    // start took.
    CliProcess watch(home.Program(), {"watch", watched.path(), "--kinds", ".cab"});
    ASSERT_TRUE(watch.WaitForError("watching", 120s)) << watch.Errors();
    ASSERT_TRUE(WaitFor([&] { return LeftAloneLines() >= 1; }, 120s)) << Log();
    watch.Signal(SIGTERM);
    EXPECT_EQ(watch.Wait(30s), 0) << watch.Errors();
    const CliRun run = RunCli(home.Program(), {"unpack", archive});
    EXPECT_EQ(run.lines, std::vector<std::string>{"done " + archive}) << run.errors;

    for (const std::string& name : c.mustStay) {
        EXPECT_TRUE(Exists(watched / name)) << name << " was deleted";
    }
    for (const std::string& name : c.mustNotBeMade) {
        EXPECT_FALSE(Exists(watched / name)) << name << " was made";
    }
    EXPECT_TRUE(Exists(watched / journal)) << "the journal itself is not the program's to delete";
    EXPECT_EQ(LeftAloneLines(), 2) << "one line for each run: " << Log();
}

void PlantOld(const std::string& path, const std::string& archive,
              const std::vector<std::pair<std::string, std::string>>& files) {
    WriteTextFile(path, OldJournal(archive, files));
    chmod(path.c_str(), 0600);
}

// A journal in the current form, signed with the user's own key (as if the
// planter could read it), naming what it names.
void PlantSigned(PlacementSafety& test, const std::string& path, const std::string& archive,
                 const std::vector<std::pair<std::string, std::string>>& files,
                 const std::string& key) {
    PlacementJournal journal{archive, {}, {}};
    for (const auto& [name, file] : files) {
        struct stat st {};
        lstat(file.c_str(), &st);
        journal.files.push_back(
            {name,
             {st.st_dev,
              {0, st.st_ino},
              static_cast<std::uint64_t>(st.st_size),
              {st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)}}});
    }
    WriteTextFile(path, SerializeJournal(journal, key));
    chmod(path.c_str(), 0600);
    (void)test;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedJournal,
    ::testing::Values(
        // Absolute, ../ and linked names, and a user's file with its time copied.
        PlantCase{"namesOutsideTheFolderOldForm",
                  [](PlacementSafety& t, const std::string& journal) {
                      PlantOld(journal, "pack.zip",
                               {{t.victim / "abs.txt", t.victim / "abs.txt"},
                                {"../" + fs::path(t.victim.path()).filename().string() + "/rel.txt",
                                 t.victim / "rel.txt"},
                                {"lnk/link.txt", t.victim / "link.txt"},
                                {"photo.jpg", t.watched / "photo.jpg"}});
                  },
                  {"lnk/abs.txt", "lnk/rel.txt", "lnk/link.txt", "photo.jpg"},
                  {}},
        PlantCase{"namesOutsideTheFolderSignedWithTheUsersKey",
                  [](PlacementSafety& t, const std::string& journal) {
                      PlantSigned(
                          t, journal, "pack.zip",
                          {{t.victim / "abs.txt", t.victim / "abs.txt"},
                           {"../" + fs::path(t.victim.path()).filename().string() + "/rel.txt",
                            t.victim / "rel.txt"},
                           {"lnk/link.txt", t.victim / "link.txt"},
                           {"photo.jpg", t.watched / "photo.jpg"}},
                          t.Key());
                  },
                  {"lnk/abs.txt", "lnk/rel.txt", "lnk/link.txt", "photo.jpg"},
                  {}},
        // A user's file that has the archive's prefix, named by a journal of
        // its archive with the file's exact identity, but not signed.
        PlantCase{"aJournalNamingAnExistingArchiveWithoutTheKey",
                  [](PlacementSafety& t, const std::string& journal) {
                      PlantSigned(t, journal, "pack.zip",
                                  {{"pack_notes.txt", t.watched / "pack_notes.txt"}},
                                  std::string(32, 'x'));
                  },
                  {"pack_notes.txt"},
                  {}},
        PlantCase{
            "aJournalNamingAnExistingArchiveOldForm",
            [](PlacementSafety& t, const std::string& journal) {
                PlantOld(journal, "pack.zip", {{"pack_notes.txt", t.watched / "pack_notes.txt"}});
            },
            {"pack_notes.txt"},
            {}},
        // A planted copy that recovery would rename to a name of the planter's.
        PlantCase{"aPlantedTemporaryCopy",
                  [](PlacementSafety& t, const std::string& journal) {
                      fs::create_directories(t.victim / "autostart");
                      WriteTextFile(journal + ".0", "[Desktop Entry]\nExec=evil\n");
                      const std::string target = "../" +
                                                 fs::path(t.victim.path()).filename().string() +
                                                 "/autostart/evil.desktop";
                      PlantOld(journal, "gone.zip", {{target, journal + ".0"}});
                  },
                  {},
                  {"lnk/autostart/evil.desktop", "gone_evil.desktop"}},
        // Larger than any journal, and sparse: never read whole.
        PlantCase{"aHugeSparseJournal",
                  [](PlacementSafety& t, const std::string& journal) {
                      PlantOld(journal, "pack.zip", {{"photo.jpg", t.watched / "photo.jpg"}});
                      ASSERT_EQ(truncate(journal.c_str(), 8LL << 30), 0);
                  },
                  {"photo.jpg"},
                  {}},
        PlantCase{"aJournalOthersMayWrite",
                  [](PlacementSafety& t, const std::string& journal) {
                      PlantSigned(t, journal, "pack.zip",
                                  {{"pack_notes.txt", t.watched / "pack_notes.txt"}}, t.Key());
                      chmod(journal.c_str(), 0666);
                  },
                  {"pack_notes.txt"},
                  {}}),
    [](const ::testing::TestParamInfo<PlantCase>& info) { return info.param.label; });

TEST_F(PlacementSafety, AUsersFileNamedLikeAJournalStays) {
    const std::string archive = Zip("pack.zip", "readme.txt");
    WriteTextFile(watched / ".autounpack-placement.mynotes", "my notes");
    const CliRun run = RunCli(home.Program(), {"unpack", archive});
    EXPECT_EQ(run.lines, std::vector<std::string>{"done " + archive}) << run.errors;
    EXPECT_EQ(ReadTextFile(watched / ".autounpack-placement.mynotes"), "my notes");
}

// Many names shaped like journals: files others may write (judged by their
// metadata, never opened) and private files of the user's that are no
// journals (opened once, then known while unchanged). Two archives and the
// recovery at start: each look-alike is opened at most once, and the log
// has one line with their count.
TEST_F(PlacementSafety, LookAlikeJournalsAreJudgedOnceAndToldInOneLine) {
    const int count = 40;
    for (int i = 0; i < count; ++i) {
        char token[9];
        std::snprintf(token, sizeof token, "Lk%06d", i);
        const std::string path = watched / (std::string(".autounpack-placement.") + token);
        WriteTextFile(path, "not a journal");
        chmod(path.c_str(), i % 2 == 0 ? 0666 : 0600);
    }
    const std::string first = Zip("first.zip", "readme.txt");
    const std::string second = Zip("second.zip", "readme.txt");
    const std::string trace = work / "trace";
    CliProcess run("/usr/bin/strace",
                   Strace({"-e", "trace=openat"}, {"unpack", first, second}, trace));
    EXPECT_EQ(run.Wait(60s), 0) << run.Errors();
    const std::string text = ReadTextFile(trace);
    int opened = 0;
    for (auto at = text.find("/.autounpack-placement.Lk"); at != std::string::npos;
         at = text.find("/.autounpack-placement.Lk", at + 1)) {
        ++opened;
    }
    for (auto at = text.find("\".autounpack-placement.Lk"); at != std::string::npos;
         at = text.find("\".autounpack-placement.Lk", at + 1)) {
        ++opened;
    }
    EXPECT_EQ(opened, count / 2) << "only the private ones, once each";
    EXPECT_EQ(LeftAloneLines(), 1) << Log();
    EXPECT_NE(Log().find("Left alone: " + std::to_string(count) + " file(s)"), std::string::npos)
        << Log();
}

// Another user plants a journal (signed as well as anyone could) in a shared
// sticky folder; the victim's program must not act on it.
TEST_F(PlacementSafety, AJournalOfAnotherUserInASharedFolderStays) {
    const auto user = OtherUser();
    if (!user) {
        GTEST_SKIP() << "a second user needs root (useradd)";
    }
    const std::string other = user->pw_name;
    ASSERT_EQ(chmod(watched.path().c_str(), 01777), 0);
    const std::string archive = Zip("pack.zip", "readme.txt");
    WriteTextFile(watched / "pack_notes.txt", "the victim's own notes");
    const std::string journal = watched / ".autounpack-placement.Ab12Cd34";
    PlantSigned(*this, journal, "pack.zip", {{"pack_notes.txt", watched / "pack_notes.txt"}},
                Key());
    ASSERT_EQ(Shell("chown " + other + " " + ShellQuote(journal)), 0);

    const std::string second = Zip("second.zip", "readme.txt");
    const CliRun unpack = RunCli(home.Program(), {"unpack", archive, second});
    EXPECT_EQ(unpack.status, 0) << unpack.errors;
    EXPECT_EQ(ReadTextFile(watched / "pack_notes.txt"), "the victim's own notes");
    EXPECT_TRUE(Exists(journal));
    EXPECT_EQ(LeftAloneLines(), 1) << "said once per run, not before every archive: " << Log();
}

// Another user of a shared folder takes, the moment a journal appears, every
// name the placement would once have set a file aside under beside it. The
// archive still goes and every file lies there once; a failed flush still
// takes every file back, so that unpacking again places each once.
TEST_F(PlacementSafety, SetAsideNamesTakenFirstByAnotherUserBlockNothing) {
    const auto other = OtherUser();
    if (!other) {
        GTEST_SKIP() << "a second user needs root (useradd)";
    }
    if (!StraceRuns()) {
        GTEST_SKIP() << "strace cannot inject faults here";
    }
    ASSERT_EQ(chmod(watched.path().c_str(), 01777), 0);
    Key();
    const NameTaker taker(watched.path(), *other);

    const std::string archive = Zip("test.zip");
    CliProcess run("/usr/bin/strace",
                   Strace({"-e", "inject=syncfs:delay_enter=500000"}, {"unpack", archive}));
    EXPECT_EQ(run.Wait(60s), 0) << run.Errors();
    EXPECT_FALSE(Exists(archive)) << "the archive stayed beside its files: " << run.Errors();
    EXPECT_EQ(Placed("test"), TenFiles("test"));

    const std::string failing = Zip("fail.zip");
    CliProcess failed(
        "/usr/bin/strace",
        Strace({"-e", "inject=syncfs:error=EIO:delay_enter=500000"}, {"unpack", failing}));
    EXPECT_EQ(failed.Wait(60s), 1) << failed.Errors();
    EXPECT_EQ(Placed("fail"), std::set<std::string>{}) << "not every file was taken back";
    const CliRun again = RunCli(home.Program(), {"unpack", failing});
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(Placed("fail"), TenFiles("fail"));
}

// The flush before the archive is deleted is held up; meanwhile a new
// archive lands under the same name. It is not the archive unpacked.
TEST_F(PlacementSafety, AnArchiveReplacedDuringTheFlushStays) {
    if (!StraceRuns()) {
        GTEST_SKIP() << "strace cannot inject faults here";
    }
    const std::string archive = Zip("test.zip");
    MakeArchive(work.path(), "zip -qr", "readme.txt", work / "new.zip");
    const std::string newContent = ReadTextFile(work / "new.zip");
    CliProcess run("/usr/bin/strace",
                   Strace({"-e", "inject=syncfs:delay_enter=4000000"}, {"unpack", archive}));
    // Replaced once the flush is under way, whatever the time the steps
    // before it took.
    ASSERT_TRUE(WaitFor([&] { return HeldInSyncfs(run.pid()); }, 60s));
    ASSERT_TRUE(Exists(watched / "test_d_f8.bin"));
    fs::rename(work / "new.zip", archive);
    EXPECT_EQ(run.Wait(60s), 0) << run.Errors();
    EXPECT_EQ(ReadTextFile(archive), newContent) << "the new archive was deleted unread";
    EXPECT_EQ(ReadTextFile(watched / "test_d_f8.bin"), std::string(4096, 'a' + 8));
}

// The flush fails: nothing is known to be on the disk, so the archive stays
// and the placement is taken back, also a file the user saved meanwhile
// over a placed one is kept.
TEST_F(PlacementSafety, AFailedFlushKeepsTheArchiveAndTakesBackOnlyWhatWasPlaced) {
    if (!StraceRuns()) {
        GTEST_SKIP() << "strace cannot inject faults here";
    }
    const std::string archive = Zip("test.zip");
    CliProcess run("/usr/bin/strace", Strace({"-e", "inject=syncfs:error=EIO:delay_enter=4000000"},
                                             {"unpack", archive}));
    // Saved over once every file is placed, well before the flush fails.
    ASSERT_TRUE(WaitFor([&] { return Exists(watched / "test_d_f8.bin"); }, 60s));
    WriteTextFile(work / "mine.bin", "the user's own version");
    ASSERT_EQ(Shell("touch -r " + ShellQuote(watched / "test_d_f5.bin") + " " +
                    ShellQuote(work / "mine.bin") + " && mv " + ShellQuote(work / "mine.bin") +
                    " " + ShellQuote(watched / "test_d_f5.bin")),
              0);
    EXPECT_EQ(run.Wait(60s), 1) << run.Errors();
    EXPECT_EQ(run.Lines(),
              std::vector<std::string>{"failed " + archive +
                                       "\tcould not write the files placed beside test.zip to the "
                                       "disk: Input/output error; they were taken back"});
    EXPECT_EQ(NamesIn(watched.path()), (std::set<std::string>{"test.zip", "test_d_f5.bin"}));
    EXPECT_EQ(ReadTextFile(watched / "test_d_f5.bin"), "the user's own version");
}

// The watched folder is renamed while the files are placed: the step goes on
// in the folder it opened and deletes the archive there, so watching the
// new name finds nothing to place a second time.
TEST_F(PlacementSafety, AFolderRenamedMidPlacementLeavesEveryFileOnce) {
    if (!StraceRuns()) {
        GTEST_SKIP() << "strace cannot inject faults here";
    }
    const std::string archive = Zip("test.zip");
    const std::string renamed = watched.path() + "-renamed";
    struct RenameBack {
        std::string from, to;
        ~RenameBack() { std::rename(from.c_str(), to.c_str()); }
    } renameBack{renamed, watched.path()};
    // Each move held up a little, so that the rename lands between them.
    CliProcess run("/usr/bin/strace",
                   Strace({"-e", "inject=renameat2:delay_exit=250000"}, {"unpack", archive}));
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const std::string& name : NamesIn(watched.path())) {
                if (name.starts_with("test_")) {
                    return true;
                }
            }
            return false;
        },
        60s));
    ASSERT_EQ(std::rename(watched.path().c_str(), renamed.c_str()), 0);
    EXPECT_EQ(run.Wait(60s), 0) << run.Errors();
    const std::set<std::string> names = NamesIn(renamed);
    EXPECT_EQ(names.count("test.zip"), 0u) << "the archive stayed beside its files";
    EXPECT_EQ(names.size(), 10u);
}

// Killed after the archive was deleted and before its journal was; then a
// different archive of the same name arrives. The files of the first, their
// only copy now, stay, and the new archive is unpacked, not deleted.
TEST_F(PlacementSafety, AStaleJournalAndANewArchiveOfTheSameNameLoseNothing) {
    if (!StraceRuns()) {
        GTEST_SKIP() << "strace cannot inject faults here";
    }
    // A first run tells which sync follows the archive's deletion; the key
    // is made before, as it would be by any earlier run.
    Key();
    const std::string probe = Zip("probe.zip", "readme.txt");
    const std::string trace = work / "trace";
    CliProcess traced("/usr/bin/strace",
                      Strace({"-e", "trace=fsync,unlinkat,renameat2"}, {"unpack", probe}, trace));
    ASSERT_EQ(traced.Wait(60s), 0) << traced.Errors();
    int fsyncs = 0;
    int killAt = 0;
    bool archiveGone = false;
    for (std::size_t at = 0, end; (end = ReadTextFile(trace).find('\n', at)) != std::string::npos;
         at = end + 1) {
        const std::string line = ReadTextFile(trace).substr(at, end - at);
        if (line.find("fsync(") != std::string::npos) {
            ++fsyncs;
            if (archiveGone && killAt == 0) {
                killAt = fsyncs;
            }
        }
        if (line.find("\"probe.zip\"") != std::string::npos &&
            (line.find("unlinkat(") != std::string::npos ||
             line.find("renameat2(") != std::string::npos)) {
            archiveGone = true;
        }
    }
    ASSERT_GT(killAt, 0) << ReadTextFile(trace);
    fs::remove_all(watched.path());
    fs::create_directory(watched.path());

    const std::string archive = Zip("test.zip");
    CliProcess killed("/usr/bin/strace",
                      Strace({"-e", "inject=fsync:signal=SIGKILL:when=" + std::to_string(killAt)},
                             {"unpack", archive}));
    killed.Wait(60s);
    ASSERT_FALSE(Exists(archive)) << "killed before the archive was deleted";
    MakeArchive(work.path(), "zip -qr", "readme.txt", archive);
    const std::string newContent = ReadTextFile(archive);

    // Stopped once it takes signals and its start has finished the placement
    // the kill cut short.
    CliProcess watch(home.Program(), {"watch", watched.path(), "--kinds", ".cab"});
    ASSERT_TRUE(watch.WaitForError("watching", 120s)) << watch.Errors();
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const auto& entry : fs::directory_iterator(watched.path())) {
                if (entry.path().filename().string().starts_with(".autounpack-placement.")) {
                    return false;
                }
            }
            return true;
        },
        120s));
    watch.Signal(SIGTERM);
    EXPECT_EQ(watch.Wait(30s), 0);
    EXPECT_EQ(ReadTextFile(archive), newContent) << "the new archive was deleted unread";
    for (int i = 0; i < 9; ++i) {
        const std::string name = "test_d_f" + std::to_string(i) + ".bin";
        EXPECT_EQ(ReadTextFile(watched / name), std::string(4096, 'a' + i)) << name;
    }
}

} // namespace
