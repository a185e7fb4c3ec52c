/*
 * Keeps 64-bit words in an anonymous memory file of fixed size, mapped shared so that other
 * mappings of the same file see the stores. Make creates, sizes, seals and maps it, and returns
 * null if a step fails. The object then holds the descriptor and the mapping until it is
 * destroyed.
 */
#include "platform/SharedRecord.h"

#include "platform/HandleReference.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

std::unique_ptr<SharedRecord> SharedRecord::Make(const char* name, std::size_t size) {
    UniqueHandle fd(memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // The size has to be set before the seals, which would refuse it afterwards. With the size
    // sealed, no holder of the descriptor can shrink the file under a mapping.
    if (!fd.valid() || ftruncate(fd.get(), static_cast<off_t>(size)) != 0 ||
        fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        return nullptr;
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED) {
        return nullptr;
    }
    return std::unique_ptr<SharedRecord>(new SharedRecord(std::move(fd), data, size));
}

// path_ is built from the member, as the parameter has been moved from by then; fd_ must be
// declared before path_.
SharedRecord::SharedRecord(UniqueHandle fd, void* data, std::size_t size)
    : fd_(std::move(fd)), words_(static_cast<std::uint64_t*>(data)), size_(size),
      path_(HandleReference(fd_)) {}

SharedRecord::~SharedRecord() {
    munmap(words_, size_);
}

std::uint64_t SharedRecord::Load(std::size_t index) const {
    // index counts words, not bytes. Each word is read whole, but relaxed order promises nothing
    // about the order between different words.
    return std::atomic_ref<std::uint64_t>(words_[index]).load(std::memory_order_relaxed);
}

void SharedRecord::Store(std::size_t index, std::uint64_t value) {
    std::atomic_ref<std::uint64_t>(words_[index]).store(value, std::memory_order_relaxed);
}

void SetEnvironmentVariable(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
}

} // namespace platform
