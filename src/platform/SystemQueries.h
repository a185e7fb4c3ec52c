#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The running kernel's release ("6.1.0-18-amd64"); nothing when it cannot be asked.
std::optional<std::string> KernelRelease();

// The calling process's address space, in bytes.
struct AddressSpace {
    std::uint64_t limit = 0; // the soft limit on its size, else what the machine lets a process map
    std::uint64_t used = 0;  // what it has mapped now
};
AddressSpace ProcessAddressSpace();

} // namespace platform
