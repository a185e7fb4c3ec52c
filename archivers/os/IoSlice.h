#pragma once

// One piece of a gathered write: POSIX's iovec, and the same two fields on
// Windows, where the pieces are written one after another.
#ifdef _WIN32
#include <cstddef>
struct iovec {
    void* iov_base;
    std::size_t iov_len;
};
#else
#include <sys/uio.h>
#endif
