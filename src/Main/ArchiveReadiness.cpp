#include "Main/ArchiveReadiness.h"

#include "Main/FileNameText.h"
#include "platform/FileLease.h"
#include "platform/FileLock.h"

#include <chrono>

bool UnchangedFor(const platform::FileTime& modified, long milliseconds) {
    using namespace std::chrono;
    const auto at = system_clock::time_point(duration_cast<system_clock::duration>(
        seconds(modified.seconds) + nanoseconds(modified.nanoseconds)));
    const long long ageMs =
        duration_cast<std::chrono::milliseconds>(system_clock::now() - at).count();
    return ageMs >= milliseconds || ageMs <= -SettleMilliseconds;
}

ArchiveClaim::ArchiveClaim(const std::string& fileName) : handle_(fileName) {
    verdict_ = Judge(fileName);
}

ArchiveClaim::Verdict ArchiveClaim::Judge(const std::string& fileName) {
    switch (handle_.opened()) {
    case platform::ReadHandle::Opened::Yes:
        break;
    case platform::ReadHandle::Opened::Missing:
        return Verdict::Gone;
    case platform::ReadHandle::Opened::NotRegular:
        return Verdict::NotRegular;
    case platform::ReadHandle::Opened::Failed:
        return Verdict::Unreadable;
    }
    // Another copy is unpacking it; it will be gone or done when we come back.
    if (!platform::TryLockExclusive(handle_.handle())) {
        return Verdict::NotReady;
    }
    // Another copy may have unpacked and deleted it between our open and our
    // lock: then we hold a file nobody will see again.
    const auto status = handle_.Status();
    const auto atPath = platform::IdentityAtPath(fileName);
    if (!status || !atPath) {
        return Verdict::Gone;
    }
    if (!(*atPath == status->identity)) {
        return Verdict::NotReady;
    }
    if (platform::ProbeWriters(handle_.handle()) == platform::WriterProbe::Writing) {
        return Verdict::NotReady;
    }
    // A writer elsewhere (over the network) shows only by the time it last wrote.
    if (!UnchangedFor(status->modified, SettleMilliseconds)) {
        return Verdict::NotReady;
    }
    if (UpperCaseText(ExtractFileExt(fileName)) == ".LZH" &&
        handle_.ByteAt(status->size - 1) != static_cast<unsigned char>(0) &&
        !UnchangedFor(status->modified, UnterminatedLzhMilliseconds)) {
        return Verdict::NotReady;
    }
    fingerprint_ = {status->size, status->modified};
    stamp_ = {status->identity.volume, status->identity.file, status->size, status->modified};
    return Verdict::Ready;
}

std::optional<platform::FileStamp> ArchiveClaim::StampNow() const {
    const auto trust = platform::TrustOfOpenFile(handle_.handle());
    if (!trust) {
        return std::nullopt;
    }
    return trust->stamp;
}
