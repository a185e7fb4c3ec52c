#pragma once

#include "platform/FileStamp.h"
#include "platform/Folder.h"

#include <string>

// Deletes name in folder only when it is the file stamped so: it is first
// renamed to asideName (which must be free), checked there, and only then
// unlinked; a file that is not the one stamped goes back under its name. So
// a file that took the name meanwhile, the user's or a new archive, stays.
enum class Removal { Removed, NotThere, NotSame, Failed };
Removal RemoveIfSame(const platform::Folder& folder, const std::string& name,
                     const platform::FileStamp& stamp, const std::string& asideName);
// Deletes asideName when it is the file stamped so, else renames it back to
// name: what a removal killed half-way left.
Removal FinishRemoval(const platform::Folder& folder, const std::string& name,
                      const platform::FileStamp& stamp, const std::string& asideName);
