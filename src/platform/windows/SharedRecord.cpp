#include "platform/SharedRecord.h"

#include "platform/windows/Native.h"

#include <cstdlib>

namespace platform {

// A section of the paging file that the children are given by name; its size
// is fixed when it is made, so none of them can shrink it under this mapping.
std::unique_ptr<SharedRecord> SharedRecord::Make(const char* name, std::size_t size) {
    const std::wstring sectionName = L"Local\\" + windows::Wide(name) + L"-" +
                                     std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                     windows::Wide(windows::RandomName());
    UniqueHandle section(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                              static_cast<DWORD>(std::uint64_t{size} >> 32),
                                              static_cast<DWORD>(size), sectionName.c_str()));
    if (section.get() == nullptr) {
        return nullptr;
    }
    void* data = ::MapViewOfFile(section.get(), FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (data == nullptr) {
        return nullptr;
    }
    auto record = std::unique_ptr<SharedRecord>(new SharedRecord(std::move(section), data, size));
    record->path_ = windows::Narrow(sectionName);
    return record;
}

SharedRecord::SharedRecord(UniqueHandle fd, void* data, std::size_t size)
    : fd_(std::move(fd)), words_(static_cast<std::uint64_t*>(data)), size_(size) {}

SharedRecord::~SharedRecord() {
    ::UnmapViewOfFile(words_);
}

std::uint64_t SharedRecord::Load(std::size_t index) const {
    return std::atomic_ref<std::uint64_t>(words_[index]).load(std::memory_order_relaxed);
}

void SharedRecord::Store(std::size_t index, std::uint64_t value) {
    std::atomic_ref<std::uint64_t>(words_[index]).store(value, std::memory_order_relaxed);
}

void SetEnvironmentVariable(const char* name, const std::string& value) {
    ::SetEnvironmentVariableW(windows::Wide(name).c_str(), windows::Wide(value).c_str());
    // The C runtime keeps a copy of its own, which getenv reads.
    ::_wputenv_s(windows::Wide(name).c_str(), windows::Wide(value).c_str());
}

} // namespace platform
