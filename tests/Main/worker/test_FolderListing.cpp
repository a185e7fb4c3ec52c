// The listing a worker keeps of an archive's folder from one step to the next
// must read exactly as the folder does, whatever others did to it meanwhile.
#include "Main/FolderListing.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/Folder.h"

#include "TempDir.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Entries = std::set<std::pair<std::string, bool>>;

// A set makes the comparison blind to the order of the entries. The folder flag is part of the
// pair, so a file replaced by a folder of its name compares as different.
Entries AsSet(const std::vector<platform::DirectoryEntry>& entries) {
    Entries set;
    for (const platform::DirectoryEntry& entry : entries) {
        set.emplace(entry.name, entry.directory);
    }
    return set;
}

// Reads the folder anew, without the listing under test, to give the value that listing is
// compared with. A failed read comes back as an empty set.
Entries ReadNow(const platform::Folder& folder) {
    const auto entries = folder.ReadEntries();
    return entries ? AsSet(*entries) : Entries{};
}

// The temporary stream is closed at the end of the statement, so the file exists with its one byte
// before the caller goes on.
void Touch(const std::string& path) {
    std::ofstream(path) << "x";
}

// Falls back to 16384 when the file cannot be opened or holds no number, so the overflow test
// still has a count to exceed.
unsigned long QueuedEventsLimit() {
    unsigned long limit = 16384;
    if (FILE* file = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(file, "%lu", &limit) != 1) {
            limit = 16384;
        }
        std::fclose(file);
    }
    return limit;
}

// Both folders are handed over because a move in or out touches the two; the text names the step
// in a failure message.
struct Change {
    const char* what;
    std::function<void(const TempDir& dir, const TempDir& outside)> make;
};

} // namespace

TEST(FolderListingTest, ReadsAsTheFolderDoesWhateverOthersChangedMeanwhile) {
    TempDir dir("listing");
    TempDir outside("listing-outside");
    Touch(dir / "kept.txt");
    Touch(dir / "gone.txt");
    Touch(dir / "old-name.txt");
    Touch(dir / "over.txt");
    Touch(dir / "becomes-folder");
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "folder-out").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((outside / "folder-in").c_str(), 0700), 0);
    Touch(outside / "file-in.txt");

    // The steps run in this order on one folder and build on each other: the rename over over.txt
    // moves the new-name.txt of the step before, and folder-link points to the new-folder made by
    // the second step.
    const std::vector<Change> changes = {
        {"a new file", [](auto& d, auto&) { Touch(d / "new.txt"); }},
        {"a new folder", [](auto& d, auto&) { ::mkdir((d / "new-folder").c_str(), 0700); }},
        {"a file removed", [](auto& d, auto&) { ::unlink((d / "gone.txt").c_str()); }},
        {"a file renamed",
         [](auto& d, auto&) {
             ::rename((d / "old-name.txt").c_str(), (d / "new-name.txt").c_str());
         }},
        {"a file renamed over another",
         [](auto& d, auto&) { ::rename((d / "new-name.txt").c_str(), (d / "over.txt").c_str()); }},
        {"a file replaced by a folder of its name",
         [](auto& d, auto&) {
             ::unlink((d / "becomes-folder").c_str());
             ::mkdir((d / "becomes-folder").c_str(), 0700);
         }},
        {"a folder removed", [](auto& d, auto&) { ::rmdir((d / "folder").c_str()); }},
        {"a hard link and a link to a folder",
         [](auto& d, auto&) {
             ::link((d / "kept.txt").c_str(), (d / "kept-link.txt").c_str());
             ::symlink((d / "new-folder").c_str(), (d / "folder-link").c_str());
         }},
        {"moved in from outside",
         [](auto& d, auto& o) {
             ::rename((o / "folder-in").c_str(), (d / "folder-in").c_str());
             ::rename((o / "file-in.txt").c_str(), (d / "file-in.txt").c_str());
         }},
        {"moved out",
         [](auto& d, auto& o) {
             ::rename((d / "folder-out").c_str(), (o / "folder-out").c_str());
         }},
        {"made and removed again between two reads",
         [](auto& d, auto&) {
             // Both changes fall between two reads, so the file must not show up, although there
             // was a creation to notice.
             Touch(d / "brief.txt");
             ::unlink((d / "brief.txt").c_str());
         }},
    };

    const auto folder = platform::Folder::Open(dir.path());
    ASSERT_TRUE(folder);
    // One listing serves the whole loop, so each later read starts from what the earlier ones left
    // in it. A new object per step would exercise nothing but first reads.
    FolderListing listing;
    const auto* first = listing.Read(*folder);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AsSet(*first), ReadNow(*folder));
    for (const Change& change : changes) {
        change.make(dir, outside);
        const auto* entries = listing.Read(*folder);
        ASSERT_NE(entries, nullptr) << change.what;
        EXPECT_EQ(AsSet(*entries), ReadNow(*folder)) << change.what;
    }
}

TEST(FolderListingTest, ReadsAgainWhenTheChangesOutgrowWhatTheKernelKeeps) {
    TempDir dir("listing-overflow");
    const auto folder = platform::Folder::Open(dir.path());
    ASSERT_TRUE(folder);
    FolderListing listing;
    ASSERT_NE(listing.Read(*folder), nullptr);
    // Each rename is two changes; more than the queue holds are dropped.
    Touch(dir / "a");
    // With a limit of 16384 the loop runs 8194 times, which is 16388 renames and twice as many
    // changes. Alternating between two names keeps neighbouring changes different, since the
    // kernel merges identical ones that follow each other.
    for (unsigned long i = 0; i <= QueuedEventsLimit() / 2 + 1; ++i) {
        ::rename((dir / "a").c_str(), (dir / "b").c_str());
        ::rename((dir / "b").c_str(), (dir / "a").c_str());
    }
    ::unlink((dir / "a").c_str());
    // Made after the queue has overflowed, so a listing that went by the queued changes alone
    // would miss this file.
    Touch(dir / "last");
    const auto* entries = listing.Read(*folder);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(AsSet(*entries), ReadNow(*folder));
}

TEST(FolderListingTest, AnotherFolderOrOneRemovedIsReadAfresh) {
    TempDir one("listing-one");
    TempDir two("listing-two");
    Touch(one / "in-one");
    Touch(two / "in-two");
    FolderListing listing;
    const auto first = platform::Folder::Open(one.path());
    const auto second = platform::Folder::Open(two.path());
    ASSERT_TRUE(first && second);
    ASSERT_NE(listing.Read(*first), nullptr);
    // The same listing now gets a different folder: nothing kept from the first, such as in-one,
    // may appear in the answer.
    const auto* entries = listing.Read(*second);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(AsSet(*entries), ReadNow(*second));

    // A folder removed while listed can no longer be read.
    const std::string gone = one / "sub";
    ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
    // Opened before the removal, so the handle outlives the folder's name.
    const auto sub = platform::Folder::Open(gone);
    ASSERT_TRUE(sub);
    ASSERT_NE(listing.Read(*sub), nullptr);
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    entries = listing.Read(*sub);
    EXPECT_TRUE(entries == nullptr || entries->empty());
}
