/*
 * Turns a Windows version record into a line of text. The detailed path branches on the platform
 * id and, for NT systems, joins a base name, product words and a service pack suffix; the words
 * come from the record itself when it is extended and from the registry otherwise. The simple path
 * prints the record's numbers as they are. GetWindowsVersionText ties the two together through
 * callbacks, so an exception from the registry reader in the first leads to the second.
 */
#include "Info/WindowsVersion.h"

#include <string_view>

namespace {

constexpr std::uint32_t VER_PLATFORM_WIN32s = 0;
constexpr std::uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;
constexpr std::uint8_t VER_NT_WORKSTATION = 1;
constexpr std::uint8_t VER_NT_SERVER = 3;
constexpr std::uint16_t VER_SUITE_ENTERPRISE = 0x0002;
constexpr std::uint16_t VER_SUITE_DATACENTER = 0x0080;
constexpr std::uint16_t VER_SUITE_PERSONAL = 0x0200;
constexpr std::uint16_t VER_SUITE_BLADE = 0x0400;
constexpr std::size_t kProductTypeBufferSize = 255;

constexpr const char* kProductOptionsKey = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
constexpr const char* kHotfixKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009";

// Numbers are printed as the C library's %d prints them.
std::string Signed(std::uint32_t value) {
    // A value above 2147483647 comes out negative: 4294967295 prints as -1.
    return std::to_string(static_cast<std::int32_t>(value));
}

bool Has(std::uint16_t suiteMask, std::uint16_t bit) {
    return (suiteMask & bit) == bit;
}

// Changes a to z only, whatever the locale, so registry words and service pack names compare the
// same everywhere.
char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

std::string NineXLine(const TOSVersionInfo& info) {
    const char second = info.szCSDVersion.size() > 1 ? info.szCSDVersion[1] : '\0';
    if (info.dwMajorVersion == 4 && info.dwMinorVersion == 0) {
        return std::string("Microsoft Windows 95 ") +
               (second == 'C' || second == 'B' ? "OSR2 " : "");
    }
    if (info.dwMajorVersion == 4 && info.dwMinorVersion == 10) {
        return std::string("Microsoft Windows 98 ") + (second == 'A' ? "SE " : "");
    }
    if (info.dwMajorVersion == 4 && info.dwMinorVersion == 90) {
        return "Microsoft Windows Millennium Edition";
    }
    return "Unknown";
}

// The 5.x names need an exact minor version, while everything up to major 4 shares one name.
// Version 6.1, like 5.3, falls through to the last line. Each name ends in a blank because more
// words are appended to it.
std::string NtBaseName(const TOSVersionInfo& info) {
    if (info.dwMajorVersion == 5 && info.dwMinorVersion == 2) {
        return "Microsoft Windows .NET Server 2003 family, ";
    }
    if (info.dwMajorVersion == 5 && info.dwMinorVersion == 1) {
        return "Microsoft Windows XP ";
    }
    if (info.dwMajorVersion == 5 && info.dwMinorVersion == 0) {
        return "Microsoft Windows 2000 ";
    }
    if (info.dwMajorVersion <= 4) {
        return "Microsoft Windows NT ";
    }
    return "Windows NT product family? ";
}

// Needs the extended record, since wProductType and wSuiteMask are filled only there. A product
// type that is neither workstation nor server adds no words, and the line goes on with the service
// pack.
std::string ProductWords(const TOSVersionInfo& info) {
    const std::uint32_t major = info.dwMajorVersion;
    const std::uint32_t minor = info.dwMinorVersion;
    const std::uint16_t suite = info.wSuiteMask;
    if (info.wProductType == VER_NT_WORKSTATION) {
        // Tested before the suite mask, which plays no part in the name of a 4.x workstation.
        if (major == 4) {
            return "Workstation 4.0 ";
        }
        return Has(suite, VER_SUITE_PERSONAL) ? "Home Edition " : "Professional ";
    }
    if (info.wProductType != VER_NT_SERVER) {
        return {};
    }
    if (major == 5 && minor == 2) {
        // Datacenter comes before Enterprise because a mask may carry both bits: 0x0082 holds
        // 0x0080 and 0x0002 and must read as Datacenter.
        if (Has(suite, VER_SUITE_DATACENTER)) {
            return "Datacenter Edition ";
        }
        if (Has(suite, VER_SUITE_ENTERPRISE)) {
            return "Enterprise Edition ";
        }
        // Compares the whole mask, not one bit: 0x0400 alone gives Web Edition, and 0x0410 gives
        // Standard Edition.
        return suite == VER_SUITE_BLADE ? "Web Edition " : "Standard Edition ";
    }
    if (major == 5 && minor == 0) {
        if (Has(suite, VER_SUITE_DATACENTER)) {
            return "Datacenter Server ";
        }
        return Has(suite, VER_SUITE_ENTERPRISE) ? "Advanced Server " : "Server ";
    }
    // Reached by servers of each version other than 5.2 and 5.0.
    return Has(suite, VER_SUITE_ENTERPRISE) ? "Server 4.0, Enterprise Edition " : "Server 4.0 ";
}

// The product type of a system that gave only the basic record; nothing when
// the registry cannot tell, and the line then ends after its base name.
std::optional<std::string> ProductWordsFromRegistry(const TOSVersionInfo& info,
                                                    const TRegistryReader& registry) {
    const auto value = registry.ReadValue(kProductOptionsKey, "ProductType");
    // The limit applies to the data as stored, including a terminating zero and whatever follows
    // it.
    if (!value || value->size() > kProductTypeBufferSize) {
        return std::nullopt;
    }
    // Stored strings may carry their terminator, which would spoil the comparisons below. Without
    // one, find gives npos and the whole value is kept.
    std::string type = value->substr(0, value->find('\0'));
    for (char& c : type) {
        c = AsciiUpper(c);
    }
    std::string words;
    if (type == "WINNT") {
        words = "Workstation ";
    } else if (type == "LANMANNT") {
        words = "Server ";
    } else if (type == "SERVERNT") {
        words = "Advanced Server ";
    }
    // An unrecognised type still gives the version: 4 and 0 yield "4.0" alone.
    return words + Signed(info.dwMajorVersion) + "." + Signed(info.dwMinorVersion);
}

std::string ServicePackSuffix(const TOSVersionInfo& info, const TRegistryReader& registry) {
    // Only the low 16 bits are the build here: 0x00010A28 prints as 2600.
    const std::string build = Signed(info.dwBuildNumber & 0xFFFF);
    // The registry is asked last, so only a 4.x system that reports Service Pack 6 touches it. The
    // hotfix key is what tells 6a from 6, as the record names both alike.
    if (info.dwMajorVersion == 4 && EqualIgnoringCase(info.szCSDVersion, "Service Pack 6") &&
        registry.KeyExists(kHotfixKey)) {
        return "Service Pack 6a (Build " + build + ")";
    }
    return info.szCSDVersion + " (Build " + build + ")";
}

} // namespace

std::string GetOSVersionDetailed(const TOSVersionQuery& query, const TRegistryReader& registry) {
    // A failed query ends here, before the record is dereferenced.
    if (!query.info) {
        return "Unknown";
    }
    const TOSVersionInfo& info = *query.info;
    switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        return "Microsoft Win32s";
    case VER_PLATFORM_WIN32_WINDOWS:
        return NineXLine(info);
    case VER_PLATFORM_WIN32_NT:
        break;
    default:
        return "Unknown";
    }
    std::string line = NtBaseName(info);
    if (query.extended) {
        line += ProductWords(info);
    } else {
        const auto words = ProductWordsFromRegistry(info, registry);
        // An unreadable product type also drops the service pack and build, leaving just the base
        // name.
        if (!words) {
            return line;
        }
        line += *words;
    }
    return line + ServicePackSuffix(info, registry);
}

std::string GetPlatformName(std::uint32_t platformId) {
    switch (platformId) {
    case VER_PLATFORM_WIN32s:
        return "Windows 3.1";
    case VER_PLATFORM_WIN32_WINDOWS:
        return "Windows 95";
    case VER_PLATFORM_WIN32_NT:
        return "Windows NT";
    default:
        return {};
    }
}

// Works on an all-zero record too, giving "Windows 3.1 Version 0.0 (Build 0 : )". The build number
// is printed whole here, without the 16-bit mask of the detailed line.
std::string GetOSVersionSimple(const TOSVersionInfo& info) {
    return GetPlatformName(info.dwPlatformId) + " Version " + Signed(info.dwMajorVersion) + "." +
           Signed(info.dwMinorVersion) + " (Build " + Signed(info.dwBuildNumber) + " : " +
           info.szCSDVersion + ")";
}

std::string GetWindowsVersionText(const std::function<std::string()>& detailed,
                                  const std::function<std::string()>& simple) {
    // Calling an empty std::function throws as well, so a callback that was not set moves on to
    // the next fallback.
    try {
        return detailed();
    } catch (...) {
    }
    try {
        return simple();
    } catch (...) {
    }
    return "Microsoft Windows";
}
