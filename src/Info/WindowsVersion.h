#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The Windows description of the machine, kept apart from its queries so that
// a Windows build feeds it from GetVersionExA and the registry.

// The fields of OSVERSIONINFOEXA that the description reads.
struct TOSVersionInfo {
    std::uint32_t dwMajorVersion = 0;
    std::uint32_t dwMinorVersion = 0;
    std::uint32_t dwBuildNumber = 0;
    std::uint32_t dwPlatformId = 0;
    std::string szCSDVersion; // up to its first zero character
    // Only in the extended record:
    std::uint16_t wSuiteMask = 0;
    std::uint8_t wProductType = 0;
};

// What GetVersionExA answered: the extended record, only its leading part,
// or nothing at all.
struct TOSVersionQuery {
    std::optional<TOSVersionInfo> info;
    bool extended = false;
};

// Read-only access to HKEY_LOCAL_MACHINE. May throw; the caller falls back.
class TRegistryReader {
public:
    virtual ~TRegistryReader() = default;
    // Whether the key opens for querying values.
    virtual bool KeyExists(const std::string& key) const = 0;
    // The value's data as stored; nothing when the key does not open or the
    // value cannot be read.
    virtual std::optional<std::string> ReadValue(const std::string& key,
                                                 const std::string& name) const = 0;
};

// "Microsoft Windows XP Professional Service Pack 2 (Build 2600)", or
// "Unknown" for what the table does not know.
std::string GetOSVersionDetailed(const TOSVersionQuery& query, const TRegistryReader& registry);

// "Windows NT Version 5.1 (Build 2600 : Service Pack 2)" from the basic record
// (all zero when the query failed).
std::string GetOSVersionSimple(const TOSVersionInfo& info);

// "Windows 3.1", "Windows 95" or "Windows NT" for platform ids 0, 1, 2; else "".
std::string GetPlatformName(std::uint32_t platformId);

// The detailed line; the simple one when that throws; "Microsoft Windows"
// when both throw. Never throws.
std::string GetWindowsVersionText(const std::function<std::string()>& detailed,
                                  const std::function<std::string()>& simple);
