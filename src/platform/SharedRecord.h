#pragma once

#include "platform/UniqueHandle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// A few words of memory shared with the programs this process starts: an
// anonymous file of fixed size (sealed, so that none of them can shrink it
// under this process's mapping), reached by them through a path to this
// process's descriptor for as long as the record lives.
class SharedRecord {
public:
    // Nothing when the system cannot make one.
    static std::unique_ptr<SharedRecord> Make(const char* name, std::size_t size);
    ~SharedRecord();
    SharedRecord(const SharedRecord&) = delete;
    SharedRecord& operator=(const SharedRecord&) = delete;

    const std::string& Path() const { return path_; }
    // The word at index, read or written whole.
    std::uint64_t Load(std::size_t index) const;
    void Store(std::size_t index, std::uint64_t value);

private:
    SharedRecord(UniqueHandle fd, void* data, std::size_t size);

    UniqueHandle fd_;
    std::uint64_t* words_;
    std::size_t size_;
    std::string path_;
};

// Sets a variable of this process's environment, which the programs it starts
// inherit. Only while no other thread runs.
void SetEnvironmentVariable(const char* name, const std::string& value);

} // namespace platform
