#include "EmptyZip.h"

#include "../UniqueFd.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr std::size_t kEndRecordSize = 22;

unsigned ReadLittle(const unsigned char* p, int bytes) {
    unsigned value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

} // namespace

bool IsEmptyZip(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd.Valid() || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) < kEndRecordSize ||
        static_cast<std::uint64_t>(info.st_size) > kEndRecordSize + 0xFFFF) {
        return false;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size));
    if (pread(fd.Get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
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
