#pragma once

#include "platform/UniqueHandle.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A text that reaches an open file or folder of this process from this
// process and from the programs it starts, for as long as the handle stays
// open: whoever renames it, or puts a link where it was, the text still leads
// to the same file. Its form is the system's (on Linux /proc/<pid>/fd/<n>,
// which the archiver modules open as a path); nothing else looks inside.
std::string HandleReference(const UniqueHandle& handle);

// What a reference names: the process that holds the handle, and the handle
// there. Nothing when text is not a reference of that form.
struct ReferencedHandle {
    long process = 0;
    NativeHandle handle = NoHandle();
};
std::optional<ReferencedHandle> ParseHandleReference(std::string_view text);

} // namespace platform
