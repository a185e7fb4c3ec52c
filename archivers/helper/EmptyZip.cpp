/*
 * Decides from the raw bytes of the whole file, read only when its size could be that of one end
 * record with its comment.
 */
#include "EmptyZip.h"

#include "../os/FileReading.h"

#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t kEndRecordSize = 22;

unsigned ReadLittle(const unsigned char* p, int bytes) {
    unsigned value = 0;
    // The last byte goes in first, so 50 4B 05 06 gives 0x06054b50.
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

} // namespace

bool IsEmptyZip(const std::string& path) {
    std::uint64_t size = 0;
    const UniqueHandle fd = OpenRegularForReading(path, size);
    // The comment length is a 16-bit field, so 22 + 65535 = 65557 bytes is the most that can
    // match, which also bounds the buffer.
    if (!fd.Valid() || size < kEndRecordSize || size > kEndRecordSize + 0xFFFF) {
        return false;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    if (ReadAt(fd.Get(), bytes.data(), bytes.size(), 0) !=
        static_cast<std::int64_t>(bytes.size())) {
        return false;
    }
    // The record opens the file; its comment, if any, runs to the end.
    const unsigned char* record = bytes.data();
    return ReadLittle(record, 4) == 0x06054b50 && ReadLittle(record + 4, 2) == 0 &&
           ReadLittle(record + 6, 2) == 0 && ReadLittle(record + 8, 2) == 0 &&
           ReadLittle(record + 10, 2) == 0 && ReadLittle(record + 12, 4) == 0 &&
           ReadLittle(record + 16, 4) == 0 &&
           kEndRecordSize + ReadLittle(record + 20, 2) == bytes.size();
}
