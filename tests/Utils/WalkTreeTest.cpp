/*
 * Runs WalkTree over small trees and compares the calls it makes with the expected ones. A
 * Recorder supplies both handlers, notes each call as an Event and can answer chosen paths with
 * skip or stop. Since a folder's reading order is up to the file system, most comparisons use
 * sets, with separate checks for the order that is promised. The walk's result tells whether it
 * ran to its end or was stopped.
 */
#include "Utils/TreeOperations.h"

#include "TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace {

// The ordering lets events go into a std::set, and the defaulted equality compares the same three
// fields, so the two agree on what is a duplicate.
struct Event {
    char kind; // 'D' or 'F'
    std::string path;
    int depth;
    bool operator<(const Event& other) const {
        return std::tie(kind, path, depth) < std::tie(other.kind, other.path, other.depth);
    }
    bool operator==(const Event& other) const = default;
};

// GoogleTest prints events through this when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Event& event) {
    return out << event.kind << ' ' << event.path << ' ' << event.depth;
}

// Records every call; the handlers may set flags for chosen paths.
struct Recorder {
    std::vector<Event> events;
    // Matched as whole strings against the path the walk reports, so entries must be spelled like
    // root + "/sub", without a trailing slash.
    std::set<std::string> skipAt, stopAt;
    // Once false it stays false, so one call that arrives with a flag already set is enough to
    // fail the check.
    bool flagsClearOnEntry = true;

    // The handler holds a pointer to this Recorder, which must therefore outlive the walk and stay
    // where it is.
    TFileFoundEvent files() {
        return [this](const std::string& path, int depth, bool& stop) {
            // Must read the flag before the assignment below overwrites it.
            flagsClearOnEntry = flagsClearOnEntry && !stop;
            events.push_back({'F', path, depth});
            stop = stopAt.count(path) > 0;
        };
    }
    TDirFoundEvent dirs() {
        return [this](const std::string& path, int depth, bool& skip, bool& stop) {
            flagsClearOnEntry = flagsClearOnEntry && !skip && !stop;
            events.push_back({'D', path, depth});
            // The flags are set independently, so a path in both sets answers with skip and stop
            // together.
            skip = skipAt.count(path) > 0;
            stop = stopAt.count(path) > 0;
        };
    }
    // Drops order and merges repeated events, so a test that cares about repeats has to compare
    // sizes as well.
    std::set<Event> set() const { return {events.begin(), events.end()}; }
};

class WalkTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteTextFile(dir / "a.txt", "a");
        WriteTextFile(dir / "sub/b.txt", "b");
        WriteTextFile(dir / "sub/deeper/c.txt", "c");
        WriteTextFile(dir / "sub/deeper/d.txt", "d");
        WriteTextFile(dir / "sub2/.e", "e");
        ASSERT_EQ(::mkdir((dir / "empty").c_str(), 0755), 0);
        root = dir.path();
    }

    bool Walk(Recorder& recorder, const std::string& folder, int depth = 0) {
        return WalkTree(folder, depth, recorder.files(), recorder.dirs());
    }

    TempDir dir{"walk"};
    std::string root;
};

TEST_F(WalkTreeTest, VisitsEverythingDepthFirstWithDepths) {
    for (int start : {0, 3}) {
        SCOPED_TRACE(start);
        Recorder recorder;
        EXPECT_TRUE(Walk(recorder, root, start));
        EXPECT_TRUE(recorder.flagsClearOnEntry);
        const std::set<Event> expected = {
            {'F', root + "/a.txt", start},
            {'D', root + "/sub", start},
            {'F', root + "/sub/b.txt", start + 1},
            {'D', root + "/sub/deeper", start + 1},
            {'F', root + "/sub/deeper/c.txt", start + 2},
            {'F', root + "/sub/deeper/d.txt", start + 2},
            {'D', root + "/sub2", start},
            {'F', root + "/sub2/.e", start + 1},
            {'D', root + "/empty", start},
        };
        EXPECT_EQ(recorder.set(), expected);
        // The set would hide an event reported twice; equal sizes rule that out.
        ASSERT_EQ(recorder.events.size(), expected.size());

        // A folder's content follows its folder's event as one block.
        const std::vector<Event>& events = recorder.events;
        // Counts the events below a folder and requires that many directly after its own to be
        // below it. For sub these are four: b.txt, deeper, c.txt and d.txt. An empty folder counts
        // 0, and all_of holds for an empty range.
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].kind != 'D') {
                continue;
            }
            // The slash keeps sub2 from passing as content of sub.
            const std::string prefix = events[i].path + "/";
            // Searching back from position 0 can match only at the start, so this is a prefix
            // test.
            auto below = [&](const Event& e) { return e.path.rfind(prefix, 0) == 0; };
            const auto count = std::count_if(events.begin(), events.end(), below);
            EXPECT_TRUE(std::all_of(events.begin() + i + 1, events.begin() + i + 1 + count, below))
                << events[i];
        }
    }
}

TEST_F(WalkTreeTest, TrailingSlashGivesTheSameWalk) {
    Recorder plain, slashed;
    Walk(plain, root);
    Walk(slashed, root + "/");
    // Compares the vectors, so order and spelling must agree too.
    EXPECT_EQ(plain.events, slashed.events);
}

TEST_F(WalkTreeTest, MissingOrEmptyFolderCallsNoHandler) {
    for (const std::string& folder : {dir / "missing", dir / "empty", dir / "a.txt"}) {
        SCOPED_TRACE(folder);
        Recorder recorder;
        // A missing folder and a plain file count as walks with nothing to visit, not as stopped
        // ones.
        EXPECT_TRUE(Walk(recorder, folder));
        EXPECT_TRUE(recorder.events.empty());
    }
}

TEST_F(WalkTreeTest, SkipLeavesOutTheFolderEvenWithStop) {
    for (bool alsoStop : {false, true}) {
        SCOPED_TRACE(alsoStop);
        Recorder recorder;
        recorder.skipAt = {root + "/sub"};
        // With both flags set, skip wins: the walk returns true and still visits sub2 and empty,
        // whichever side of sub they come on.
        if (alsoStop) {
            recorder.stopAt = {root + "/sub"};
        }
        EXPECT_TRUE(Walk(recorder, root));
        EXPECT_TRUE(recorder.flagsClearOnEntry);
        const std::set<Event> expected = {
            {'F', root + "/a.txt", 0},   {'D', root + "/sub", 0},   {'D', root + "/sub2", 0},
            {'F', root + "/sub2/.e", 1}, {'D', root + "/empty", 0},
        };
        EXPECT_EQ(recorder.set(), expected);
    }
}

TEST_F(WalkTreeTest, StopAnywhereEndsTheWholeWalk) {
    // Covers a file two levels down, where the stop has to pass up through each open folder, a
    // folder that must not be entered, and a file at the top.
    for (const std::string& stopAt :
         {root + "/sub/deeper/c.txt", root + "/sub/deeper", root + "/a.txt"}) {
        SCOPED_TRACE(stopAt);
        Recorder recorder;
        recorder.stopAt = {stopAt};
        EXPECT_FALSE(Walk(recorder, root));
        ASSERT_FALSE(recorder.events.empty());
        // What came before depends on reading order, but nothing may follow the event that asked
        // to stop.
        EXPECT_EQ(recorder.events.back().path, stopAt);
        for (const Event& event : recorder.events) {
            // The result is 0 only for a path inside stopAt, and npos or a later position
            // otherwise.
            EXPECT_NE(event.path.rfind(stopAt + "/", 0), 0u) << "entered " << event;
        }
    }
}

TEST_F(WalkTreeTest, LinksAreFilesAndNeverFollowed) {
    TempDir outside("walk-outside");
    WriteTextFile(outside / "secret.txt", "s");
    ::symlink(outside.path().c_str(), (dir / "sub2/to-folder").c_str());
    ::symlink((dir / "a.txt").c_str(), (dir / "sub2/to-file").c_str());
    ::symlink((dir / "nowhere").c_str(), (dir / "sub2/dangling").c_str());

    Recorder recorder;
    // A followed link would add secret.txt to the events. The dangling link has to appear although
    // its target does not exist.
    EXPECT_TRUE(Walk(recorder, dir / "sub2"));
    const std::set<Event> expected = {
        {'F', root + "/sub2/.e", 0},
        {'F', root + "/sub2/to-folder", 0},
        {'F', root + "/sub2/to-file", 0},
        {'F', root + "/sub2/dangling", 0},
    };
    EXPECT_EQ(recorder.set(), expected);
}

// The folder to walk may itself be a link (a target folder reached through one).
TEST_F(WalkTreeTest, StartingFolderGivenAsALinkIsWalked) {
    ::symlink((dir / "sub/deeper").c_str(), (dir / "shortcut").c_str());
    Recorder recorder;
    EXPECT_TRUE(Walk(recorder, dir / "shortcut"));
    // The paths keep the link's name rather than that of the folder it leads to.
    const std::set<Event> expected = {
        {'F', root + "/shortcut/c.txt", 0},
        {'F', root + "/shortcut/d.txt", 0},
    };
    EXPECT_EQ(recorder.set(), expected);
}

TEST(GetTempDirTest, EndsInSlash) {
    const std::string temp = GetTempDir();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.front(), '/');
    // With the closing slash, a file name can be appended directly.
    EXPECT_EQ(temp.back(), '/');
}

} // namespace
