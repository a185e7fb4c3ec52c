/*
 * Checks the list of target files: its order, its look-ups by path and state, its change notices
 * and its refusal of wrong calls. Each test starts from the same three waiting entries, and
 * Contents turns the whole list into one text, so that order, paths and states are compared
 * together. The fixture counts the notices, which shows both missing and needless ones.
 */
#include "Main/TargetList.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// "path:state" entries in list order.
std::string Contents(const TTargetList& list) {
    std::string text;
    for (int i = 0; i < list.Count(); ++i) {
        // The state appears as its number: in the expected texts 0 is tsWaiting, 2 is tsDone and 3
        // is tsFailed.
        text += (i ? " " : "") + list.Path(i) + ":" + std::to_string(list.State(i));
    }
    return text;
}

// Holds the list under test and its notice counter. Reset is apart from SetUp so that a table of
// cases can start afresh within one test.
class TargetListTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }

    // Three waiting entries; changes counted from here.
    void Reset() {
        // Assigning a new list drops entries, noted depths and the old handler alike, so OnChange
        // has to be set again afterwards.
        list = TTargetList();
        list.OnChange = [this](TTargetList& sender) {
            EXPECT_EQ(&sender, &list);
            ++changes;
        };
        for (const char* path : {"/in/a.zip", "/in/b.lzh", "/in/c.cab"}) {
            list.Append(path, tsWaiting);
        }
        // The three appends above were counted too, so the counter is cleared last.
        changes = 0;
    }
    TTargetList list;
    int changes = 0;
};

} // namespace

TEST_F(TargetListTest, EachOperationChangesTheListAndNotifiesOnce) {
    struct Case {
        const char* name;
        std::function<void(TTargetList&)> operation;
        const char* contents;
        int changes;
    };
    // Setting a state that is already set still gives a notice, while moving the last entry to the
    // end changes nothing and gives none.
    const Case cases[] = {
        {"append", [](TTargetList& l) { l.Append("/in/d.zip", tsFailed); },
         "/in/a.zip:0 /in/b.lzh:0 /in/c.cab:0 /in/d.zip:3", 1},
        {"set state", [](TTargetList& l) { l.SetState(1, tsDone); },
         "/in/a.zip:0 /in/b.lzh:2 /in/c.cab:0", 1},
        {"set the same state", [](TTargetList& l) { l.SetState(1, tsWaiting); },
         "/in/a.zip:0 /in/b.lzh:0 /in/c.cab:0", 1},
        {"delete", [](TTargetList& l) { l.Delete(0); }, "/in/b.lzh:0 /in/c.cab:0", 1},
        {"move to end", [](TTargetList& l) { l.MoveToEnd(0); },
         "/in/b.lzh:0 /in/c.cab:0 /in/a.zip:0", 1},
        {"move the last to end", [](TTargetList& l) { l.MoveToEnd(2); },
         "/in/a.zip:0 /in/b.lzh:0 /in/c.cab:0", 0},
        {"look-ups", [](TTargetList& l) { l.IndexOfPath("/in/b.lzh"), l.IndexOfState(tsDone); },
         "/in/a.zip:0 /in/b.lzh:0 /in/c.cab:0", 0},
    };
    for (const Case& c : cases) {
        // Without this, each case would work on the list its predecessor left, and the indexes and
        // expected texts would no longer fit.
        Reset();
        c.operation(list);
        EXPECT_EQ(Contents(list), c.contents) << c.name;
        EXPECT_EQ(changes, c.changes) << c.name;
    }
}

TEST_F(TargetListTest, IndexOfPathFollowsDeletesAndMoves) {
    list.Append("/in/d.zip", tsWaiting);
    list.MoveToEnd(0);                // b c d a
    list.Delete(1);                   // b d a
    list.MoveToEnd(0);                // d a b
    list.Append("/in/c.cab", tsDone); // deleted before, so it may come back
    EXPECT_EQ(Contents(list), "/in/d.zip:0 /in/a.zip:0 /in/b.lzh:0 /in/c.cab:2");
    for (int i = 0; i < list.Count(); ++i) {
        // Deletes and moves shift the entries behind them, so each path is looked up again to show
        // that its index moved along.
        EXPECT_EQ(list.IndexOfPath(list.Path(i)), i) << list.Path(i);
    }
    EXPECT_EQ(list.IndexOfPath("/in/x.zip"), -1);
}

TEST_F(TargetListTest, PathsDifferingOnlyInCaseAreTwoEntries) {
    list.Append("/in/A.ZIP", tsWaiting);
    EXPECT_EQ(list.IndexOfPath("/in/a.zip"), 0);
    // The new entry comes after the three from Reset, at index 3.
    EXPECT_EQ(list.IndexOfPath("/in/A.ZIP"), 3);
    EXPECT_EQ(list.IndexOfPath("/in/A.zip"), -1);
}

TEST_F(TargetListTest, IndexOfStateFindsTheFirstFromTheTop) {
    // Set from the bottom up, so that finding index 1 shows the order in the list to count, not
    // the order of the changes.
    list.SetState(2, tsFailed);
    list.SetState(1, tsFailed);
    EXPECT_EQ(list.IndexOfState(tsFailed), 1);
    EXPECT_EQ(list.IndexOfState(tsWaiting), 0);
    EXPECT_EQ(list.IndexOfState(tsExtracting), -1);
}

TEST_F(TargetListTest, ANotedDepthGoesToTheEntryAppendedUnderThatPathOnce) {
    // The depth is noted before the path is in the list, and the later Append picks it up; an
    // entry without a note has depth 0.
    list.NoteDepth("/in/a_inner.zip", 3);
    list.Append("/in/a_inner.zip", tsWaiting);
    list.Append("/in/other.zip", tsWaiting);
    EXPECT_EQ(list.Depth(list.IndexOfPath("/in/a_inner.zip")), 3);
    EXPECT_EQ(list.Depth(list.IndexOfPath("/in/other.zip")), 0);
    EXPECT_EQ(list.Depth(0), 0);
    // Used once: the same path appended again later is found anew.
    list.Delete(list.IndexOfPath("/in/a_inner.zip"));
    // The first Append used up the note and the delete removed the entry, so this one starts at
    // depth 0.
    list.Append("/in/a_inner.zip", tsWaiting);
    EXPECT_EQ(list.Depth(list.IndexOfPath("/in/a_inner.zip")), 0);
}

TEST_F(TargetListTest, CallerMistakesThrowAndLeaveTheListAsItWas) {
    EXPECT_THROW(list.Append("/in/a.zip", tsWaiting), std::invalid_argument);
    // tsGone here and tsHidden below are TargetState values that the list does not take for an
    // entry.
    EXPECT_THROW(list.Append("/in/e.zip", tsGone), std::invalid_argument);
    EXPECT_THROW(list.SetState(0, tsHidden), std::invalid_argument);
    // With three entries the valid indexes are 0 to 2, so 3 is the first one beyond the end.
    EXPECT_THROW(list.SetState(3, tsDone), std::out_of_range);
    EXPECT_THROW(list.Delete(-1), std::out_of_range);
    EXPECT_THROW(list.MoveToEnd(3), std::out_of_range);
    EXPECT_THROW(list.Path(3), std::out_of_range);
    EXPECT_EQ(Contents(list), "/in/a.zip:0 /in/b.lzh:0 /in/c.cab:0");
    // A refused call must not give a notice either, since nothing changed.
    EXPECT_EQ(changes, 0);
}
