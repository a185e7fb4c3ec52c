// One cabinet folder's data blocks, without the header and listing that
// would turn most inputs away: checksums, block sizes, MSZIP's "CK" and
// deflate through ISA-L with the blocks before as history. Input: the
// method and block count (first two bytes), the files' lengths (three
// 2-byte fields), then the blocks as a cabinet stores them.
#include "FuzzFile.h"

#include "CabFolderData.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kPrefix = 8;
    if (size < kPrefix) {
        return 0;
    }
    FuzzFile file(data, size);
    const unsigned reserve = (data[0] >> 4) & 0x3; // a reserve field now and then
    CabFolderLayout::Folder folder;
    folder.offset = kPrefix;
    folder.method = (data[0] & 1) != 0 ? MSCAB_COMP_MSZIP : MSCAB_COMP_NONE;
    folder.blocks = data[1];
    CabFolderReader reader(file.Fd(), size, reserve);
    reader.Start(folder);
    std::uint64_t at = 0;
    for (int i = 0; i < 3; ++i) {
        // A file, then a gap before the next: skipping decodes too.
        const std::uint64_t length = data[2 + 2 * i] | (data[3 + 2 * i] << 8);
        const std::uint64_t gap = (data[0] & (0x40 << (i & 1))) != 0 ? length / 3 : 0;
        std::uint64_t written = 0;
        auto write = [&](const void*, std::size_t n) {
            written += n;
            return true;
        };
        std::string reason;
        const auto outcome = reader.Read(at + gap, length, write, reason);
        if (outcome != CabFolderReader::Outcome::Whole) {
            if (reason.empty()) {
                std::abort();
            }
            break;
        }
        if (written != length) {
            std::abort();
        }
        at += gap + length;
    }
    return 0;
}
