/*
 * Reads up to limit bytes from the beginning of a regular file, and gives nothing for other kinds
 * of entry or a failed read.
 */
#include "platform/FileStart.h"

#include "platform/windows/Native.h"

namespace platform {

using namespace windows;

std::optional<std::string> ReadFileStart(const std::string& path, std::size_t limit) {
    const UniqueHandle file = OpenPath(path, GENERIC_READ);
    const auto facts = file.valid() ? FactsOf(file.get()) : std::nullopt;
    if (!facts || !facts->Regular()) {
        return std::nullopt;
    }
    std::string bytes(limit, '\0');
    std::size_t have = 0;
    while (have < limit) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), bytes.data() + have, static_cast<DWORD>(limit - have), &got,
                        nullptr)) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        have += got;
    }
    // A shorter file ends the loop early: 100 bytes under a limit of 512 leave 100, without the
    // zero padding.
    bytes.resize(have);
    return bytes;
}

} // namespace platform
