/*
 * Asks Windows for its version and for this process's use of virtual address space. Both queries
 * fill a structure whose size field must be set before the call.
 */
#include "platform/SystemQueries.h"

#include "platform/windows/Native.h"

namespace platform {

namespace {

using VersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);

} // namespace

// The system's own version ("10.0.19045"), read past the compatibility layer.
std::optional<std::string> KernelRelease() {
    // This takes no reference on the module, so there is nothing to free afterwards.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto call = ntdll == nullptr ? nullptr
                                       : reinterpret_cast<VersionCall>(reinterpret_cast<void*>(
                                             ::GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // The call returns a status, where zero means success.
    if (call == nullptr || call(&version) != 0) {
        return std::nullopt;
    }
    return std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) +
           "." + std::to_string(version.dwBuildNumber);
}

AddressSpace ProcessAddressSpace() {
    AddressSpace space;
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (::GlobalMemoryStatusEx(&memory)) {
        space.limit = memory.ullTotalVirtual;
        // Used is what is no longer available: a total of 100 with 70 available gives 30. If the
        // query fails, space is returned as it was constructed.
        space.used = memory.ullTotalVirtual - memory.ullAvailVirtual;
    }
    return space;
}

} // namespace platform
