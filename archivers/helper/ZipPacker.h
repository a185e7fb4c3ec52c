#pragma once

#include "UnpackTally.h"

#include <archive.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

// Adds files and folders from disk to a zip archive being written, and
// counts what it stored and what it skipped (links, special files).
class ZipPacker {
public:
    explicit ZipPacker(archive* writer);

    // Adds the file or folder at path under the stored name.
    bool Add(const std::string& path, const std::string& name);
    // Adds what a folder holds, each below prefix ("" or ending in '/').
    bool AddContent(const std::string& folder, const std::string& prefix);

    const std::string& Failure() const { return failure_; }
    const UnpackTally& Tally() const { return tally_; }

private:
    bool WriteHeader(const struct stat& info, const std::string& name);
    bool AddFile(const std::string& path, const std::string& name);
    bool Fail(const std::string& name, const std::string& message);

    archive* writer_;
    std::vector<char> buffer_;
    std::set<std::string> stored_;
    UnpackTally tally_;
    std::string failure_;
};
