#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

// Allocates as std::allocator does but leaves bytes made without a value as
// they come: a block of 256 KiB is then paged in only as far as it is written
// instead of being zeroed whole (a small archive's entries fill a page or two).
template <typename T> struct UninitializedAllocator : std::allocator<T> {
    using value_type = T;
    UninitializedAllocator() noexcept = default;
    template <typename U> UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

    template <typename U, typename... Args> void construct(U* at, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(at)) U;
        } else {
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
        }
    }
};

using RawBytes = std::vector<unsigned char, UninitializedAllocator<unsigned char>>;
