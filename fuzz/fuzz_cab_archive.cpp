// A whole cabinet through the helper's own reader: libmspack lists it, our
// reader joins the listing with the header and folder table it reads
// itself, then reads every file's data from its folder's blocks (stored or
// MSZIP through ISA-L), a folder's files in order, as the helper does.
#include "FuzzFile.h"

#include "CabFolderData.h"

#include <mspack.h>

#include <cstdlib>
#include <memory>

namespace {

struct DecompressorDeleter {
    void operator()(mscab_decompressor* d) const { mspack_destroy_cab_decompressor(d); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<mscab_decompressor, DecompressorDeleter> decompressor(
        mspack_create_cab_decompressor(nullptr));
    if (!decompressor) {
        std::abort();
    }
    FuzzFile file(data, size);
    mscabd_cabinet* cabinet =
        decompressor->open(decompressor.get(), const_cast<char*>(file.Path().c_str()));
    if (cabinet == nullptr) {
        return 0;
    }
    std::vector<const mscabd_file*> files;
    for (const mscabd_file* f = cabinet->files; f != nullptr && files.size() < 256; f = f->next) {
        files.push_back(f);
    }
    CabFolderLayout layout;
    if (!files.empty() && (cabinet->flags & (MSCAB_HDR_PREVCAB | MSCAB_HDR_NEXTCAB)) == 0 &&
        ReadCabFolderLayout(file.Fd(), size, cabinet->folders, files, layout)) {
        CabFolderReader reader(file.Fd(), size, layout.blockReserve);
        for (const CabFolderLayout::Folder& folder : layout.folders) {
            reader.Start(folder);
            for (std::size_t index : folder.files) {
                const mscabd_file& entry = *files[index];
                std::uint64_t written = 0;
                auto write = [&](const void*, std::size_t n) {
                    written += n;
                    return true;
                };
                std::string reason;
                const auto outcome = reader.Read(entry.offset, entry.length, write, reason);
                if (outcome == CabFolderReader::Outcome::Whole && written != entry.length) {
                    std::abort();
                }
                if (outcome != CabFolderReader::Outcome::Whole) {
                    reader.Start(folder); // as a fresh thread would take the next file
                }
            }
        }
    }
    decompressor->close(decompressor.get(), cabinet);
    return 0;
}
