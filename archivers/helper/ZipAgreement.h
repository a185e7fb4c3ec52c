#pragma once

#include "ArchiveBytes.h"
#include "ZipCentralDirectory.h"

#include <string>
#include <vector>

// False, with the reason, where zip readers could write different files
// from the archive: end records that describe different directories; bytes
// after the archive's end that hold entries or another archive, or before it
// that begin one; a local header that names another file, method, flags,
// sizes or CRC than its directory entry (or its data descriptor does);
// entries whose headers and data overlap; a folder that holds data; a name
// that a Unicode path field makes equal to another entry's with other
// content. Whichever reader then writes the archive, something is lost.
bool ZipReadersAgree(const ArchiveBytes& archive, const std::vector<ZipDataEntry>& entries,
                     const ZipLayout& layout, std::string& reason);
