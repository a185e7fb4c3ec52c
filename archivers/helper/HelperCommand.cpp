/*
 * Runs one extract or pack command and gives a report text and an exit status. For an extract
 * command the kind picks a decoder function, each archive word becomes a path through HandedFiles,
 * and the decoder then writes into one FileSink. That sink holds the failure state of the run: a
 * shortfall of space, a missing decoder and a failed decode are all told through Fail, and report
 * and status are read from it at the end.
 */
#include "HelperCommand.h"

#include "../UniqueFd.h"
#include "../UnpackProtocol.h"
#include "DeclaredRoom.h"
#include "DecodeSink.h"
#include "FileSink.h"
#include "HandedFiles.h"
#include "PackZip.h"

#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

namespace up = unpack_protocol;

using Decoder = bool (*)(const std::string&, DecodeSink&);

#ifndef AUTOUNPACK_HAVE_LZH
// Has a decoder's signature, so that a build without LZH still knows the kind and reports why it
// cannot unpack it; a null decoder would be answered as an unknown command.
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
    // The destination must exist by now, which Extract ensures by opening the sink first. If the
    // folder does not open here, the check is skipped and decoding goes ahead.
    const UniqueFd folder(open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!content || !folder.Valid()) {
        return "";
    }
    return DeclaredRoomShortfall(*content, archive, folder.Get(), limits.reserveBytes,
                                 limits.reserveInodes);
}

// Decodes the archive, or with a cabinet set all its parts, first part first.
bool Decode(const std::string& kind, Decoder decode, const std::vector<std::string>& parts,
            DecodeSink& sink) {
#ifdef AUTOUNPACK_HAVE_CAB
    // A cabinet goes this way even with a single part. Other kinds have exactly one, as
    // ExtractCommand checks, so front() below leaves no part out.
    if (kind == up::kCab) {
        return DecodeCabSet(parts, sink);
    }
#endif
    return decode(parts.front(), sink);
}

int Extract(const std::string& kind, Decoder decode, const std::vector<std::string>& parts,
            const std::string& destination, NamePolicy policy, std::string& report) {
    const SinkLimits limits = LimitsFromEnvironment();
    FileSink sink(limits, policy);
    // An archive that cannot fit is refused before anything is decoded.
    if (sink.Open(destination)) {
        if (const std::string shortfall =
                DeclaredShortfall(kind, parts.front(), destination, limits);
            !shortfall.empty()) {
            sink.Fail(shortfall);
        }
    }
    if (!sink.Failed()) {
        bool decoded = Decode(kind, decode, parts, sink);
        // A reason the sink already has is kept; this text is for a decoder that returned false
        // without giving one.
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

// extract <kind> <archive> <destination>, or for a cabinet set every part
// before the destination: each archive word stands for a handed file.
int ExtractCommand(const std::vector<std::string>& words, const HandedFiles& handed,
                   NamePolicy policy, std::string& report) {
    Decoder decode = DecoderFor(words[1]);
    // Command, kind and destination are the three words that are not parts: six words make three
    // parts. The caller has checked for at least four words, so the subtraction cannot wrap and
    // there is at least one part.
    const std::size_t partCount = words.size() - 3;
    if (decode == nullptr || (partCount != 1 && words[1] != up::kCab)) {
        report = "Error: the unpack helper was given a command it does not know.\r\n";
        return 1;
    }
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < partCount; ++i) {
        std::string why;
        parts.push_back(handed.PathFor(words[2 + i], why));
        // A missing archive leaves no empty destination behind.
        if (parts.back().empty()) {
            report = "Error: the archive cannot be opened: " + why + ".\r\n";
            return 1;
        }
    }
    return Extract(words[1], decode, parts, words.back(), policy, report);
}

} // namespace

int RunHelperCommand(const std::vector<std::string>& words, const HandedFiles& handed,
                     std::string& report, NamePolicy policy) {
    if (words.size() >= 4 && words[0] == up::kExtract) {
        return ExtractCommand(words, handed, policy, report);
    }
    // Words 2 and 3 go to PackZip as they are and the rest become its file list, so five words are
    // the least that name a file.
    if (words.size() >= 5 && words[0] == up::kPack && words[1] == up::kZip) {
        std::vector<std::string> files(words.begin() + 4, words.end());
        return PackZip(words[2], words[3], files, report) ? 0 : 1;
    }
    report = "Error: the unpack helper was given a command it does not know.\r\n";
    return 1;
}
