#pragma once

#include <utility>

// An open file, pipe, process or job as the platform names it: a descriptor
// on POSIX, a HANDLE on Windows.
#ifdef _WIN32
using NativeHandle = void*;
inline const NativeHandle kNoHandle = nullptr;
// Closes one handle; a pseudo handle or none is left alone.
void CloseNativeHandle(NativeHandle handle) noexcept;
#else
#include <unistd.h>
using NativeHandle = int;
inline constexpr NativeHandle kNoHandle = -1;
inline void CloseNativeHandle(NativeHandle handle) noexcept {
    ::close(handle);
}
#endif

// Owns one native handle and closes it when it goes. On Windows,
// INVALID_HANDLE_VALUE, which some calls return for none, is taken as none.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(NativeHandle handle) : handle_(Normal(handle)) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, kNoHandle)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.handle_, kNoHandle));
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    NativeHandle Get() const { return handle_; }
    bool Valid() const { return handle_ != kNoHandle; }
    NativeHandle Release() { return std::exchange(handle_, kNoHandle); }
    void Reset(NativeHandle handle = kNoHandle) {
        if (Valid()) {
            CloseNativeHandle(handle_);
        }
        handle_ = Normal(handle);
    }

private:
    static NativeHandle Normal(NativeHandle handle) {
#ifdef _WIN32
        return handle == reinterpret_cast<NativeHandle>(-1) ? kNoHandle : handle;
#else
        return handle < 0 ? kNoHandle : handle;
#endif
    }

    NativeHandle handle_ = kNoHandle;
};
