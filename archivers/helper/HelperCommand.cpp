#include "HelperCommand.h"

#include "../UniqueFd.h"
#include "../UnpackProtocol.h"
#include "DeclaredRoom.h"
#include "DecodeSink.h"
#include "FileSink.h"
#include "PackZip.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace up = unpack_protocol;

using Decoder = bool (*)(const std::string&, DecodeSink&);

#ifndef AUTOUNPACK_HAVE_LZH
bool NoLzh(const std::string&, DecodeSink& sink) {
    sink.Fail("the LZH decoder is not built into this program.");
    return false;
}
#endif
#ifndef AUTOUNPACK_HAVE_CAB
bool NoCab(const std::string&, DecodeSink& sink) {
    sink.Fail("the CAB decoder is not built into this program.");
    return false;
}
#endif

Decoder DecoderFor(const std::string& kind) {
    if (kind == up::kZip) {
        return DecodeZip;
    }
    if (kind == up::kLzh) {
#ifdef AUTOUNPACK_HAVE_LZH
        return DecodeLzh;
#else
        return NoLzh;
#endif
    }
    if (kind == up::kCab) {
#ifdef AUTOUNPACK_HAVE_CAB
        return DecodeCab;
#else
        return NoCab;
#endif
    }
    return nullptr;
}

// Why the archive cannot be read at all, before anything is made for it; empty when it can.
std::string ArchiveUnreadable(const std::string& archive) {
    const int fd = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    struct stat status {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    return regular ? "" : "it is not a regular file";
}

SinkLimits LimitsFromEnvironment() {
    SinkLimits limits;
    limits.reserveBytes =
        up::NumberFromEnvironment(up::kFreeReserveVariable, up::kDefaultFreeReserve);
    limits.reserveInodes =
        up::NumberFromEnvironment(up::kFreeInodesVariable, up::kDefaultFreeInodes);
    limits.maxEntries = up::NumberFromEnvironment(up::kEntryLimitVariable, up::kDefaultEntryLimit);
    return limits;
}

// Why what the archive declares cannot fit; empty when it can, or when its
// headers alone do not tell.
std::string DeclaredShortfall(const std::string& kind, const std::string& archive,
                              const std::string& destination, const SinkLimits& limits) {
    const std::optional<DeclaredContent> content = DeclaredContentOf(kind, archive);
    const UniqueFd folder(open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!content || !folder.Valid()) {
        return "";
    }
    return DeclaredRoomShortfall(*content, archive, folder.Get(), limits.reserveBytes,
                                 limits.reserveInodes);
}

int Extract(const std::string& kind, Decoder decode, const std::string& archive,
            const std::string& destination, std::string& report) {
    // A missing archive leaves no empty destination behind.
    const std::string unreadable = ArchiveUnreadable(archive);
    if (!unreadable.empty()) {
        report = "Error: the archive cannot be opened: " + unreadable + ".\r\n";
        return 1;
    }
    const SinkLimits limits = LimitsFromEnvironment();
    FileSink sink(limits);
    // An archive that cannot fit is refused before anything is decoded.
    if (sink.Open(destination)) {
        if (const std::string shortfall = DeclaredShortfall(kind, archive, destination, limits);
            !shortfall.empty()) {
            sink.Fail(shortfall);
        }
    }
    if (!sink.Failed()) {
        bool decoded = decode(archive, sink);
        if (!decoded && !sink.Failed()) {
            sink.Fail("the archive cannot be decoded.");
        }
        if (!sink.Failed()) {
            sink.Finish();
        }
    }
    report = sink.Report();
    return sink.Failed() ? 1 : 0;
}

} // namespace

int RunHelperCommand(const std::vector<std::string>& words, std::string& report) {
    if (words.size() == 4 && words[0] == up::kExtract) {
        if (Decoder decode = DecoderFor(words[1])) {
            return Extract(words[1], decode, words[2], words[3], report);
        }
    }
    if (words.size() >= 5 && words[0] == up::kPack && words[1] == up::kZip) {
        std::vector<std::string> files(words.begin() + 4, words.end());
        return PackZip(words[2], words[3], files, report) ? 0 : 1;
    }
    report = "Error: the unpack helper was given a command it does not know.\r\n";
    return 1;
}
