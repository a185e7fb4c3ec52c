#include "ProgressRecord.h"

#include "../UniqueFd.h"
#include "../UnpackProgress.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace progress_record {

namespace {

namespace up = unpack_progress;

// The record's words, or nullptr. Opened once, at the first figure told.
std::uint64_t* Words() {
    static std::uint64_t* const words = []() -> std::uint64_t* {
        const char* path = std::getenv(up::kRecordVariable);
        if (path == nullptr || *path == '\0') {
            return nullptr;
        }
        const UniqueFd fd(open(path, O_RDWR | O_CLOEXEC));
        struct stat status {};
        // Only the program's sealed record: nothing else is written to.
        if (!fd.Valid() || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_size != static_cast<off_t>(up::kRecordSize) ||
            fcntl(fd.Get(), F_GET_SEALS) <= 0) {
            return nullptr;
        }
        void* data =
            mmap(nullptr, up::kRecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
        // The mapping outlives the descriptor and lasts as long as the process.
        return data == MAP_FAILED ? nullptr : static_cast<std::uint64_t*>(data);
    }();
    return words;
}

// Written bytes are added to the record a few hundred KiB at a time, so that
// threads writing small pieces do not contend for its line.
constexpr std::uint64_t kStride = 256 * 1024;
thread_local std::uint64_t pending = 0;

} // namespace

void Declared(std::uint64_t bytes) {
    if (std::uint64_t* words = Words()) {
        std::atomic_ref<std::uint64_t>(words[up::kDeclaredWord])
            .store(bytes, std::memory_order_relaxed);
    }
}

void Written(std::uint64_t bytes) {
    pending += bytes;
    if (pending < kStride) {
        return;
    }
    if (std::uint64_t* words = Words()) {
        std::atomic_ref<std::uint64_t>(words[up::kWrittenWord])
            .fetch_add(pending, std::memory_order_relaxed);
    }
    pending = 0;
}

} // namespace progress_record
