#include "../os/FileReading.h"
#include "CabErrors.h"
#include "CabFolderDecode.h"
#include "CabLayoutCheck.h"
#include "CabLibarchiveDecode.h"
#include "CabSet.h"
#include "CabSystem.h"
#include "DecodeSink.h"

#include <mspack.h>

#include <ctime>
#include <memory>

namespace {

// libmspack's input buffer for the decompressors; its default of 4 KiB
// means many small reads on large cabinets.
constexpr int kDecompressionBuffer = 256 * 1024;
// The name extract() passes to CabSystem's open: the sink, never a path.
constexpr const char* kSinkFile = "entry";

struct DecompressorDeleter {
    void operator()(mscab_decompressor* decompressor) const {
        mspack_destroy_cab_decompressor(decompressor);
    }
};

// DOS date and time fields are local time; a date of zero means none.
std::time_t MtimeOf(const mscabd_file& file) {
    if (file.date_m < 1 || file.date_m > 12 || file.date_d < 1 || file.date_d > 31) {
        return 0;
    }
    std::tm local{};
    local.tm_year = file.date_y - 1900;
    local.tm_mon = file.date_m - 1;
    local.tm_mday = file.date_d;
    local.tm_hour = file.time_h;
    local.tm_min = file.time_m;
    local.tm_sec = file.time_s;
    local.tm_isdst = -1;
    const std::time_t time = std::mktime(&local);
    return time == static_cast<std::time_t>(-1) ? 0 : time;
}

EntryInfo InfoOf(const mscabd_file& file) {
    EntryInfo info;
    info.rawName = file.filename != nullptr ? file.filename : "";
    info.encoding =
        (file.attribs & MSCAB_ATTRIB_UTF_NAME) != 0 ? NameEncoding::Utf8 : NameEncoding::Cp932;
    info.kind = EntryKind::File;
    info.mode = (file.attribs & MSCAB_ATTRIB_RDONLY) != 0 ? 0444 : 0644;
    if ((file.attribs & MSCAB_ATTRIB_EXEC) != 0) {
        info.mode |= 0111;
    }
    info.mtime = MtimeOf(file);
    info.size = file.length;
    return info;
}

} // namespace

bool DecodeCab(const std::string& archivePath, DecodeSink& sink) {
    return DecodeCabSet({archivePath}, sink);
}

bool DecodeCabSet(const std::vector<std::string>& partPaths, DecodeSink& sink) {
    int selftest = MSPACK_ERR_OK;
    MSPACK_SYS_SELFTEST(selftest);
    if (selftest != MSPACK_ERR_OK) {
        sink.Fail("libmspack does not match this program's file offsets.");
        return false;
    }
    // Before any reader: fields that contradict each other, or bytes after
    // a cabinet, could make the readers write different files.
    for (const std::string& partPath : partPaths) {
        std::uint64_t size = 0;
        const UniqueHandle fd = OpenRegularForReading(partPath, size);
        if (fd.Valid()) {
            const std::string reason = CheckCabinetLayout(fd.Get(), size);
            if (!reason.empty()) {
                sink.Fail(reason);
                return false;
            }
        }
    }
    CabSystem system(sink);
    std::unique_ptr<mscab_decompressor, DecompressorDeleter> decompressor(
        mspack_create_cab_decompressor(system.Get()));
    if (!decompressor) {
        sink.Fail("cannot start the cabinet decompressor.");
        return false;
    }
    decompressor->set_param(decompressor.get(), MSCABD_PARAM_DECOMPBUF, kDecompressionBuffer);

    CabSet set(decompressor.get(), partPaths);
    if (!set.IsOpen()) {
        sink.Fail(set.Error());
        return false;
    }
    // The faster readers first; each declines, having begun nothing, what it cannot read.
    const std::string& archivePath = partPaths.front();
    CabDecodeResult fast = DecodeCabFolders(archivePath, set, InfoOf, sink);
    if (fast == CabDecodeResult::NotReadable && LibarchiveReadsCab(set)) {
        fast = DecodeCabWithLibarchive(archivePath, set.Files(), InfoOf, sink);
    }
    if (fast != CabDecodeResult::NotReadable) {
        return fast == CabDecodeResult::Done;
    }
    for (mscabd_file* file = set.Files(); file != nullptr; file = file->next) {
        if (!sink.BeginEntry(InfoOf(*file))) {
            if (sink.Failed()) {
                return false;
            }
            continue;
        }
        const int result = decompressor->extract(decompressor.get(), file, kSinkFile);
        if (result != MSPACK_ERR_OK) {
            // A write the sink refused has already been reported by it.
            if (!sink.Failed()) {
                sink.Fail(CabErrorText(result));
            }
            return false;
        }
        if (!sink.EndEntry()) {
            return false;
        }
    }
    return true;
}
