#pragma once

#include "platform/FileStamp.h"
#include "platform/Folder.h"

#include <string>

// Deletes name in folder only when it is the file stamped so: it is first
// renamed to asideName in aside (a private folder on the same file system,
// where nobody else can take that name first), checked there, and only then
// unlinked; a file that is not the one stamped goes back under its name. So
// a file that took the name meanwhile, the user's or a new archive, stays.
// Failed: the removal is unfinished (nothing could be set aside, or a file
// set aside could not go back), and whatever records it must stay.
//
// OrCutShort also takes the file placed when a power cut left it holding
// less than it did: a file's name can reach the disk before the data written
// under it, so it has the recorded inode and time, fewer bytes, and is this
// user's with one name. Only for placements taken back, whose archive stays.
enum class Removal { Removed, NotThere, NotSame, Failed };
enum class Match { Exact, OrCutShort };
Removal RemoveIfSame(const platform::Folder& folder, const std::string& name,
                     const platform::FileStamp& stamp, const platform::Folder& aside,
                     const std::string& asideName, Match match = Match::Exact);
// Deletes asideName in aside when it is the file stamped so, else renames it
// back to name in folder: what a removal killed half-way left.
Removal FinishRemoval(const platform::Folder& folder, const std::string& name,
                      const platform::FileStamp& stamp, const platform::Folder& aside,
                      const std::string& asideName, Match match = Match::Exact);
// Whether name in folder is the file stamped so.
bool IsStampedFile(const platform::Folder& folder, const std::string& name,
                   const platform::FileStamp& stamp, Match match);
