#pragma once

namespace platform {

// What the system hands out for an open file, folder or other object: a file
// descriptor on POSIX systems, a HANDLE on Windows. Only the layer looks inside.
#if defined(_WIN32)
using NativeHandle = void*;
inline NativeHandle NoHandle() {
    return reinterpret_cast<void*>(-1);
}
#else
using NativeHandle = int;
inline constexpr NativeHandle NoHandle() {
    return -1;
}
#endif

// Closes a handle; false when the close failed (for a file written through
// it, a write may fail only here).
bool CloseNativeHandle(NativeHandle handle);

// Owns one handle and closes it when it goes.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(NativeHandle handle) : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.handle_) {
        other.handle_ = NoHandle();
    }
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.handle_;
            other.handle_ = NoHandle();
        }
        return *this;
    }

    NativeHandle get() const { return handle_; }
    bool valid() const { return handle_ != NoHandle(); }
    void reset() {
        if (valid()) {
            CloseNativeHandle(handle_);
            handle_ = NoHandle();
        }
    }
    // Closes now and reports whether the close succeeded.
    bool close() {
        const NativeHandle handle = handle_;
        handle_ = NoHandle();
        return handle == NoHandle() || CloseNativeHandle(handle);
    }

private:
    NativeHandle handle_ = NoHandle();
};

} // namespace platform
