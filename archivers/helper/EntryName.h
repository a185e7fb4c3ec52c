#pragma once

#include "DecodeSink.h"
#include "EntryPath.h"
#include "NameMark.h"
#include "NamePolicy.h"
#include "Utf8Text.h"

#include <string>
#include <string_view>
#include <vector>

// A stored entry name made into a path below the destination, as the common
// unpackers do: UTF-8 whatever the archive used, split at '/' and '\' (after
// conversion, so the second byte of a CP932 character is never taken for a
// separator), without empty and "." components (so an absolute name lands
// inside), each ".." taking away the component before it and none above the
// destination, control characters replaced by '_', and each component
// shortened to what the file system takes; under the Windows policy each
// component is also made one Windows keeps as given (WindowsName.h).
EntryPath MakeEntryPath(std::string_view raw, NameEncoding encoding,
                        NamePolicy policy = kHostNamePolicy);

// The stored bytes as UTF-8; bytes that convert in neither encoding become '_'.
std::string NameToUtf8(std::string_view raw, NameEncoding encoding);
