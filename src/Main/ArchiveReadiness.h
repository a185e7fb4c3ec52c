#pragma once

#include "Main/ArchiveFingerprint.h"
#include "platform/FileStamp.h"
#include "platform/HandleReference.h"
#include "platform/ReadHandle.h"

#include <optional>

#include <string>

// An archive modified this recently may still be being copied in.
constexpr long SettleMilliseconds = 2000;
// An LZH archive that does not end in its closing zero byte may be cut at an
// entry boundary: it waits until it has been left alone this long.
constexpr long UnterminatedLzhMilliseconds = 60000;
// A cabinet set with a part missing waits this long after its parts last
// changed for the rest to arrive before it is failed.
constexpr long MissingPartMilliseconds = 60000;

// Whether an archive may be unpacked now. Taking the claim locks the archive
// against other running copies of the program; the lock lasts as long as the
// claim, so hold it for the whole extraction step.
class ArchiveClaim {
public:
    enum class Verdict {
        Ready,      // locked by us, complete as far as anyone can tell
        NotReady,   // still being written, or being unpacked by another copy
        Gone,       // no longer there
        NotRegular, // a pipe, socket, device or link: never handed to an archiver
        Unreadable, // cannot be opened; reason() says why
    };

    explicit ArchiveClaim(const std::string& fileName);

    Verdict verdict() const { return verdict_; }
    const std::string& reason() const { return handle_.reason(); }
    // The archive as it was when it was judged ready.
    const Fingerprint& fingerprint() const { return fingerprint_; }
    // Which file was claimed, as it was when judged ready.
    const platform::FileStamp& stamp() const { return stamp_; }
    // The claimed file as it is now, wherever it lies: nothing when it
    // cannot be asked.
    std::optional<platform::FileStamp> StampNow() const;
    // The claimed file for the archiver to read: the open file itself, never
    // its name, which another user may point elsewhere meanwhile.
    std::string Reference() const { return platform::HandleReference(handle_.handle()); }

private:
    Verdict Judge(const std::string& fileName);

    platform::ReadHandle handle_;
    Verdict verdict_ = Verdict::NotReady;
    Fingerprint fingerprint_;
    platform::FileStamp stamp_;
};

// True when a file last modified at that time has been left alone for at
// least the given time. A time well ahead of ours is a writer on a skewed
// clock, not a fresh file.
bool UnchangedFor(const platform::FileTime& modified, long milliseconds);
