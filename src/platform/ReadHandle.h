#pragma once

#include "platform/FileIdentity.h"
#include "platform/FileTime.h"
#include "platform/UniqueHandle.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// What the system tells of an open file.
struct OpenFileStatus {
    FileIdentity identity;
    std::uint64_t size = 0;
    FileTime modified;
};

// A regular file opened for reading. Opening never follows a link and never
// blocks (a pipe would wait for a writer), and anything but a regular file is
// refused before anyone reads it.
class ReadHandle {
public:
    enum class Opened { Yes, Missing, NotRegular, Failed };

    explicit ReadHandle(const std::string& path);

    Opened opened() const { return opened_; }
    // The reason when opened() is Failed.
    const std::string& reason() const { return reason_; }
    const UniqueHandle& handle() const { return handle_; }
    // Read afresh from the open file.
    std::optional<OpenFileStatus> Status() const;
    // The byte at offset, or nothing when it cannot be read.
    std::optional<unsigned char> ByteAt(std::uint64_t offset) const;

private:
    UniqueHandle handle_;
    Opened opened_ = Opened::Failed;
    std::string reason_;
};

// The file the path names now, without following a link; nothing when none.
std::optional<FileIdentity> IdentityAtPath(const std::string& path);

} // namespace platform
