#include "Main/ExtractThread.h"
#include "Main/TargetList.h"
#include "platform/SystemPaths.h"
#include "platform/UniqueHandle.h"

#include "FolderNames.h"
#include "TempDir.h"
#include "UiLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A worker over a list of its own, with the log going to a folder of the test's.
class ExtractThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::OverrideExecutablePathForTesting(home / "autounpack");
        targets.OnChange = [this](TTargetList&) { ++changes; };
    }
    void TearDown() override {
        worker.reset();
        platform::OverrideExecutablePathForTesting("");
    }

    // An archive made with zip whose time lies in the past, so it counts as settled.
    // The archive holds content under the name inside.
    std::string MakeZip(const std::string& name, const std::string& content,
                        const std::string& inside = "content.txt") {
        EXPECT_EQ(Shell("cd " + ShellQuote(work.path()) +
                        " && rm -rf ./* && mkdir -p \"$(dirname " + ShellQuote(inside) + ")\""),
                  0);
        WriteTextFile(work / inside, content);
        const std::string archive = watched / name;
        EXPECT_EQ(Shell("cd " + ShellQuote(work.path()) + " && zip -q -X " + ShellQuote(archive) +
                        " " + ShellQuote(inside) + " && touch -d '-1 minute' " +
                        ShellQuote(archive)),
                  0);
        return archive;
    }

    int LogEntries() const {
        const std::string log = ReadTextFile(home / "autounpack.log");
        int count = 0;
        for (std::size_t at = log.find("OUTPUT:"); at != std::string::npos;
             at = log.find("OUTPUT:", at + 1)) {
            ++count;
        }
        return count;
    }

    void Start(TExtractThread::Pacing pacing = TExtractThread::Pacing::ListShown) {
        worker = std::make_unique<TExtractThread>(targets, pacing);
        worker->Resume();
    }

    // Ends the worker as the main window does.
    void Finish() {
        worker->Terminate();
        if (worker->Paused()) {
            worker->Resume();
        }
        worker->WaitFor();
    }

    TempDir home{"home"};
    TempDir watched{"watched"};
    TempDir work{"work"};
    TTargetList targets;
    int changes = 0;
    std::unique_ptr<TExtractThread> worker;
};

TEST_F(ExtractThreadTest, AWorkerEndedBeforeItsFirstStartRunsNoPass) {
    const std::string archive = MakeZip("pack.zip", "data");
    targets.Append(archive, tsWaiting);
    changes = 0;
    worker = std::make_unique<TExtractThread>(targets);
    EXPECT_TRUE(worker->Paused());
    Finish();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(targets.State(0), tsWaiting);
    struct stat st {};
    EXPECT_EQ(stat(archive.c_str(), &st), 0);
    EXPECT_NE(stat((home / "autounpack.log").c_str(), &st), 0);
}

TEST_F(ExtractThreadTest, EachOutcomeActsOnItsEntry) {
    const std::string good = MakeZip("pack.zip", "data");
    const std::string gone = watched / "gone.zip";
    const std::string noArchiver = watched / "f.zi";
    WriteTextFile(noArchiver, "not an archive");
    const std::string hidden = MakeZip(".hidden.zip", "secret");
    targets.Append(hidden, tsWaiting);
    targets.Append(gone, tsWaiting);
    targets.Append(noArchiver, tsWaiting);
    targets.Append(good, tsWaiting);

    Start();
    ASSERT_TRUE(RunUiUntil([&] {
        const int g = targets.IndexOfPath(good);
        const int n = targets.IndexOfPath(noArchiver);
        return g != -1 && targets.State(g) == tsDone && n != -1 && targets.State(n) == tsFailed;
    }));
    Finish();

    EXPECT_EQ(targets.IndexOfPath(gone), -1) << "a vanished file leaves the list";
    const int h = targets.IndexOfPath(hidden);
    ASSERT_NE(h, -1);
    EXPECT_EQ(targets.State(h), tsWaiting) << "a hidden file goes back to waiting";
    EXPECT_EQ(ReadTextFile(watched / ".hidden.zip").empty(), false) << "and stays untouched";
    EXPECT_EQ(ReadTextFile(watched / "pack_content.txt"), "data");
    struct stat st {};
    EXPECT_NE(stat(good.c_str(), &st), 0) << "a done archive is deleted";
    EXPECT_EQ(stat(noArchiver.c_str(), &st), 0);
    EXPECT_EQ(LogEntries(), 1) << "only the archiver run is logged";
}

// Archive after archive is unpacked in one scratch folder beside them (the
// folders the last one's files came out of gone before the next comes in: a
// file may have the name of one), and
// none is left once the last is done, though the worker goes on (a hidden
// archive is picked in every pass).
TEST_F(ExtractThreadTest, OneScratchFolderServesArchiveAfterArchiveAndNoneOutlivesThem) {
    const int made = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(made, 0);
    const platform::UniqueHandle events(made);
    ASSERT_GE(inotify_add_watch(events.get(), watched.path().c_str(), IN_CREATE | IN_ONLYDIR), 0);
    std::vector<std::string> archives;
    const std::string inside[] = {"docs/content.txt", "docs", "docs/part/content.txt"};
    for (int i = 0; i < 3; ++i) {
        archives.push_back(
            MakeZip("pack" + std::to_string(i) + ".zip", "data" + std::to_string(i), inside[i]));
    }
    targets.Append(MakeZip(".hidden.zip", "x"), tsWaiting);
    for (const std::string& archive : archives) {
        targets.Append(archive, tsWaiting);
    }

    Start(TExtractThread::Pacing::NoList);
    std::set<std::string> leftAtDone;
    ASSERT_TRUE(RunUiUntil([&] {
        for (const std::string& archive : archives) {
            const int index = targets.IndexOfPath(archive);
            if (index == -1 || targets.State(index) != tsDone) {
                return false;
            }
        }
        leftAtDone = ScratchFoldersIn(watched.path());
        return true;
    }));
    Finish();

    EXPECT_EQ(leftAtDone, std::set<std::string>{});
    std::set<std::string> scratchMade;
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; (n = read(events.get(), buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0 && std::string(event->name).starts_with(".autounpack-scratch.")) {
                scratchMade.insert(event->name);
            }
            at += sizeof(inotify_event) + event->len;
        }
    }
    EXPECT_EQ(scratchMade.size(), 1u);
    EXPECT_EQ(ReadTextFile(watched / "pack0_docs_content.txt"), "data0");
    EXPECT_EQ(ReadTextFile(watched / "pack1_docs"), "data1");
    EXPECT_EQ(ReadTextFile(watched / "pack2_docs_part_content.txt"), "data2");
}

TEST_F(ExtractThreadTest, AFailedArchiveIsRetriedAfterTheIdleCountdownAndLoggedEachTime) {
    const std::string corrupt = watched / "corrupt.zip";
    WriteTextFile(corrupt, "PK\x03\x04 this is no zip archive at all");
    ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(corrupt)), 0);
    targets.Append(corrupt, tsWaiting);

    Start();
    ASSERT_TRUE(RunUiUntil([&] { return LogEntries() >= 2; }, std::chrono::seconds(120)));
    Finish();
    // The pass begun before the terminate request may already have put it
    // back in the queue.
    EXPECT_TRUE(targets.State(0) == tsFailed || targets.State(0) == tsWaiting);
    EXPECT_NE(ReadTextFile(home / "autounpack.log").find("rror"), std::string::npos);
    struct stat st {};
    EXPECT_EQ(stat(corrupt.c_str(), &st), 0) << "a failed archive stays";
}

// A failed archive shows the red cross for its whole pause, the clock only
// once its retry is due (and then it is taken at once), and the arrow only
// while it is unpacked: never for an archive that is only looked at and put
// back (a hidden one).
TEST_F(ExtractThreadTest, AFailedArchiveShowsFailedUntilItsRetryIsDueAndTheArrowOnlyWhileUnpacked) {
    using Clock = std::chrono::steady_clock;
    const std::string corrupt = watched / "corrupt.zip";
    WriteTextFile(corrupt, "PK\x03\x04 this is no zip archive at all");
    ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(corrupt)), 0);
    targets.Append(corrupt, tsWaiting);
    std::vector<std::pair<TargetState, Clock::time_point>> shown;
    targets.OnChange = [&](TTargetList& list) {
        if (list.Count() == 0) {
            return;
        }
        if (shown.empty() || shown.back().first != list.State(0)) {
            shown.emplace_back(list.State(0), Clock::now());
        }
    };

    Start();
    ASSERT_TRUE(RunUiUntil([&] { return LogEntries() >= 2; }, std::chrono::seconds(60)));
    Finish();
    std::vector<TargetState> states;
    for (const auto& [state, at] : shown) {
        states.push_back(state);
    }
    ASSERT_GE(states.size(), 5u);
    EXPECT_EQ(
        std::vector<TargetState>(states.begin(), states.begin() + 5),
        (std::vector<TargetState>{tsExtracting, tsFailed, tsWaiting, tsExtracting, tsFailed}));
    EXPECT_GE(shown[2].second - shown[1].second, RetryBackoff::FirstPause - 100ms)
        << "shown failed for its whole pause";
    EXPECT_LT(shown[3].second - shown[2].second, 1s) << "a due retry is taken at once";

    // A hidden archive is looked at and put back (then set aside until it
    // changes), never shown unpacked.
    targets.OnChange = nullptr;
    targets.Delete(0);
    targets.Append(MakeZip(".hidden.zip", "x"), tsWaiting);
    std::set<TargetState> hiddenStates;
    int hiddenChanges = 0;
    targets.OnChange = [&](TTargetList& list) {
        hiddenStates.insert(list.State(0));
        ++hiddenChanges;
    };
    Start();
    ASSERT_TRUE(RunUiUntil([&] { return hiddenChanges > 0; }));
    RunUiUntil([] { return false; }, std::chrono::seconds(3));
    Finish();
    EXPECT_EQ(hiddenStates, std::set<TargetState>{tsWaiting});
}

// Each report in the log is headed by the archive it is about, its path
// escaped as in every other line; the report itself, a success's above all,
// stays as the archiver wrote it.
TEST_F(ExtractThreadTest, EachLoggedReportIsHeadedByItsArchive) {
    const std::string good = MakeZip("line\nbreak.zip", "one", "readme.txt");
    const std::string corrupt = watched / "corrupt.zip";
    WriteTextFile(corrupt, "PK\x03\x04 this is no zip archive at all");
    ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(corrupt)), 0);
    targets.Append(good, tsWaiting);
    targets.Append(corrupt, tsWaiting);
    Start();
    ASSERT_TRUE(RunUiUntil([&] { return LogEntries() >= 2; }));
    Finish();

    const std::string log = ReadTextFile(home / "autounpack.log");
    const std::string frame = "SevenZip (in 7-zip32.dll) OUTPUT:\r\n";
    const auto goodAt = log.find("Archive: " + watched.path() + "/line\\nbreak.zip\r\n" + frame);
    const auto corruptAt = log.find("Archive: " + corrupt + "\r\n" + frame);
    ASSERT_NE(goodAt, std::string::npos) << log;
    ASSERT_NE(corruptAt, std::string::npos) << log;
    // Up to the next heading, if any: the failure may be logged first.
    const std::string goodReport = log.substr(goodAt, log.find("Archive: ", goodAt + 1) - goodAt);
    EXPECT_EQ(goodReport.find("line"), goodReport.rfind("line")) << "named in the heading only";
    EXPECT_EQ(goodReport.find("readme"), std::string::npos) << goodReport;
    EXPECT_EQ(log.find("line\nbreak"), std::string::npos) << "no raw line break from a name";
}

TEST_F(ExtractThreadTest, APauseStopsTheHandOverUntilResumed) {
    // Names that are gone by their turn keep a running worker handing steps
    // over all the time: each pass takes one off the list.
    int next = 0;
    const auto feed = [&] {
        if (targets.IndexOfState(tsWaiting) == -1) {
            targets.Append(watched / ("gone" + std::to_string(next++) + ".zip"), tsWaiting);
            worker->Wake();
        }
    };
    Start();
    ASSERT_TRUE(RunUiUntil([&] {
        feed();
        return changes > 10;
    }));

    worker->Pause();
    const int atPause = changes;
    RunUiUntil(
        [&] {
            feed();
            return false;
        },
        std::chrono::milliseconds(1500));
    // The pass under way may still report its outcome; nothing after it but
    // the names fed.
    EXPECT_LE(changes - atPause, 3 + 1);

    const int atResume = changes;
    worker->Resume();
    EXPECT_TRUE(RunUiUntil([&] {
        feed();
        return changes > atResume + 10;
    }));
    Finish();
}

// The list is told to show each state as its pause begins, the state already
// set, and the worker changes the list again only once the pause is over.
TEST_F(ExtractThreadTest, AStateIsShownAsItsPauseBeginsAndHeldToItsEnd) {
    using Clock = std::chrono::steady_clock;
    targets.Append(MakeZip("pack.zip", "data"), tsWaiting);
    std::vector<Clock::time_point> changedAt;
    targets.OnChange = [&](TTargetList&) { changedAt.push_back(Clock::now()); };
    std::vector<std::pair<TargetState, Clock::time_point>> shown;
    worker = std::make_unique<TExtractThread>(targets);
    worker->OnListPause = [&] {
        shown.emplace_back(targets.State(0), Clock::now());
        std::this_thread::sleep_for(3ms); // a slow painting, within the pause
    };
    worker->Resume();
    ASSERT_TRUE(RunUiUntil([&] { return targets.State(0) == tsDone; }));
    Finish();

    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, tsExtracting);
    EXPECT_EQ(shown.back().first, tsDone);
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        const auto next = std::ranges::find_if(
            changedAt, [&](Clock::time_point at) { return at > shown[i].second; });
        ASSERT_NE(next, changedAt.end());
        EXPECT_GE(*next - shown[i].second, TExtractThread::ListPause - 1ms)
            << "state " << i << " was not held for its pause";
    }
}

// With nothing waiting the worker rests for the idle rest in one wait; an
// archive appended meanwhile is taken as soon as the worker is woken, and a
// pause during the rest stops the worker until it is resumed.
TEST_F(ExtractThreadTest, AWakeEndsTheIdleRestAndAPauseHoldsIt) {
    Start();
    // The first pass finds nothing and starts the rest.
    RunUiUntil([] { return false; }, std::chrono::milliseconds(300));
    worker->Pause();
    const std::string archive = MakeZip("pack.zip", "data");
    targets.Append(archive, tsWaiting);
    worker->Wake();
    RunUiUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(targets.State(0), tsWaiting) << "a paused worker takes nothing";

    worker->Resume();
    const auto resumed = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUiUntil([&] { return targets.State(0) == tsDone; }));
    EXPECT_LT(std::chrono::steady_clock::now() - resumed, TExtractThread::IdleRest - 1s)
        << "the wake ended the rest";
    Finish();
}

// An archive that can only be put back (hidden, or locked by another copy) is
// looked at once and then left alone while it does not change, with a list
// shown or not; an archive that comes meanwhile is taken at once, and the
// locked one once it is let go and touched.
TEST_F(ExtractThreadTest, WhatCanOnlyBePutBackIsLeftAloneUntilItChanges) {
    for (const auto pacing : {TExtractThread::Pacing::NoList, TExtractThread::Pacing::ListShown}) {
        SCOPED_TRACE(pacing == TExtractThread::Pacing::NoList ? "no list" : "list shown");
        targets = TTargetList();
        targets.OnChange = [this](TTargetList&) { ++changes; };
        const std::string hidden = MakeZip(".hidden.zip", "x");
        const std::string locked = MakeZip("locked.zip", "locked");
        platform::UniqueHandle lock(open(locked.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(flock(lock.get(), LOCK_EX), 0);
        targets.Append(hidden, tsWaiting);
        targets.Append(locked, tsWaiting);
        changes = 0;
        Start(pacing);
        // Each is put back once: extracting, then waiting, moved to the end.
        ASSERT_TRUE(RunUiUntil([&] { return changes >= 6; }));
        RunUiUntil([] { return false; }, std::chrono::seconds(3));
        // The hidden one not again; the locked one (last by now: two changes a
        // look) after 1 s, then 2 s more.
        EXPECT_LE(changes, 6 + 2 * 2) << "looked at again faster than the slowing pace";

        const std::string archive = MakeZip("pack.zip", "data");
        targets.Append(archive, tsWaiting);
        worker->Wake();
        EXPECT_TRUE(
            RunUiUntil([&] { return targets.State(targets.IndexOfPath(archive)) == tsDone; }));

        lock = platform::UniqueHandle();
        ASSERT_EQ(Shell("touch -d '-1 minute' " + ShellQuote(locked)), 0);
        EXPECT_TRUE(
            RunUiUntil([&] { return targets.State(targets.IndexOfPath(locked)) == tsDone; }));
        EXPECT_EQ(targets.State(targets.IndexOfPath(hidden)), tsWaiting);
        Finish();
        std::filesystem::remove(hidden);
    }
}

// A worker whose first extraction step meets an error nobody expected.
class StumblingWorker : public TExtractThread {
public:
    using TExtractThread::TExtractThread;

protected:
    TargetState ExtractEntry(bool readOnly) override {
        if (!stumbled_) {
            stumbled_ = true;
            throw std::runtime_error("the disk caught fire");
        }
        return TExtractThread::ExtractEntry(readOnly);
    }

private:
    bool stumbled_ = false;
};

TEST_F(ExtractThreadTest, AnUnexpectedErrorFailsItsEntryIsLoggedAndTheWorkerGoesOn) {
    const std::string first = MakeZip("first.zip", "one");
    const std::string second = MakeZip("second.zip", "two");
    targets.Append(first, tsWaiting);
    targets.Append(second, tsWaiting);
    worker = std::make_unique<StumblingWorker>(targets);
    worker->Resume();

    ASSERT_TRUE(RunUiUntil([&] { return targets.State(1) == tsDone; }));
    // It shows failed while it waits out its pause.
    EXPECT_EQ(targets.State(0), tsFailed);
    EXPECT_FALSE(ReadTextFile(first).empty());
    EXPECT_EQ(ReadTextFile(watched / "first_content.txt"), "");
    EXPECT_NE(ReadTextFile(home / "autounpack.log").find("Error: the disk caught fire"),
              std::string::npos);
    EXPECT_EQ(ReadTextFile(watched / "second_content.txt"), "two");
    Finish();
}

} // namespace
