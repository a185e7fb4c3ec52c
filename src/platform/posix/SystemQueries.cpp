#include "platform/SystemQueries.h"

#include "platform/ReplaceFile.h"

#include <sstream>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform {

namespace {

// A process without a limit can map as much as the user half of the
// architecture's virtual addresses (with four-level page tables).
constexpr std::uint64_t UserAddressSpaceSize() {
#if defined(__x86_64__)
    return std::uint64_t{1} << 47;
#elif defined(__aarch64__)
    return std::uint64_t{1} << 48;
#else
    return sizeof(void*) >= 8 ? std::uint64_t{1} << 47 : std::uint64_t{1} << 31;
#endif
}

// The first figure of /proc/self/statm is the mapped size in pages.
std::uint64_t MappedBytes() {
    std::string statm;
    if (ReadWholeFile("/proc/self/statm", statm) != ReadOutcome::Read) {
        return 0;
    }
    std::istringstream fields(statm);
    std::uint64_t pages = 0;
    fields >> pages;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pageSize > 0 ? pages * static_cast<std::uint64_t>(pageSize) : 0;
}

} // namespace

std::optional<std::string> KernelRelease() {
    struct utsname names {};
    if (::uname(&names) != 0) {
        return std::nullopt;
    }
    return std::string(names.release);
}

AddressSpace ProcessAddressSpace() {
    AddressSpace space;
    struct rlimit limit {};
    const bool limited = ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    space.limit = limited ? static_cast<std::uint64_t>(limit.rlim_cur) : UserAddressSpaceSize();
    space.used = MappedBytes();
    return space;
}

} // namespace platform
