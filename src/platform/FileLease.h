#pragma once

#include "platform/UniqueHandle.h"

namespace platform {

enum class WriterProbe {
    None,    // no process on this machine has the file open for writing
    Writing, // some process has
    Unknown, // cannot tell (a file of another user, a file system without leases)
};

// Asks whether anyone holds an open file for writing: the system refuses a
// read lease while a writer has it open. The lease is given back at once.
WriterProbe ProbeWriters(const UniqueHandle& file);

} // namespace platform
