#pragma once

#include "Main/PlacementJournal.h"
#include "Main/PlacementKey.h"
#include "platform/FileStamp.h"
#include "platform/Folder.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

// What a power cut leaves when the commit mark reached the disk and the
// archive's deletion did not: the placed files, the archive, and its signed,
// committed journal under journalName, all in folder.
inline void WriteCommittedJournal(const std::string& folder, const std::string& archive,
                                  const std::vector<std::string>& placed,
                                  const std::string& journalName) {
    const auto open = platform::Folder::Open(folder);
    ASSERT_TRUE(open);
    PlacementJournal journal{archive, *platform::StampAt(*open, archive), {}};
    for (const std::string& name : placed) {
        journal.files.push_back({name, *platform::StampAt(*open, name)});
    }
    std::string reason;
    const std::string key = PlacementKey(reason);
    ASSERT_FALSE(key.empty()) << reason;
    std::string text = SerializeJournal(journal, key);
    text += SerializeCommit(text, true, key);
    const std::string path = folder + "/" + journalName;
    WriteTextFile(path, text);
    chmod(path.c_str(), 0600);
}
