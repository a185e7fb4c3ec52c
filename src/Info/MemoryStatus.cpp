/*
 * Turns the kernel's meminfo text and this process's address space into three lines of text. The
 * text is parsed into a map of byte counts by name, the fields of interest are copied into a
 * TMemoryStatus, and ReadMemoryStatus adds the virtual memory figures, which do not come from the
 * file. Formatting is a separate step, so parsing and layout can each be used with given values.
 */
#include "Info/MemoryStatus.h"

#include "Info/FormatKB.h"
#include "platform/ReplaceFile.h"
#include "platform/SystemQueries.h"

#include <map>
#include <sstream>

namespace {

// "MemTotal:       16336916 kB" lines, as bytes by name.
std::map<std::string, std::uint64_t> MeminfoFields(const std::string& meminfo) {
    std::map<std::string, std::uint64_t> fields;
    std::istringstream lines(meminfo);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::istringstream value(line.substr(colon + 1));
        std::uint64_t amount = 0;
        std::string unit;
        // A line without a number after the colon is skipped, and a repeated name keeps its last
        // value. "MemTotal: 16336916 kB" is stored as 16729001984; an amount with no unit is
        // stored as it stands.
        if (value >> amount) {
            value >> unit;
            fields[line.substr(0, colon)] = unit == "kB" ? amount * 1024 : amount;
        }
    }
    return fields;
}

// Gives 0 for a missing name, so a caller that must tell missing from zero has to ask the map
// itself, as is done for MemAvailable.
std::uint64_t Field(const std::map<std::string, std::uint64_t>& fields, const std::string& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? 0 : found->second;
}

// In a locale with a decimal point, 2048 of 4096 bytes reads "<label>:2.00KB/4.00KB".
std::string Line(const char* label, std::uint64_t available, std::uint64_t total,
                 const QLocale& locale) {
    return std::string(label) + ":" + FormatKB(available, locale) + "/" + FormatKB(total, locale);
}

} // namespace

TMemoryStatus MemoryStatusFromMeminfo(const std::string& meminfo) {
    const auto fields = MeminfoFields(meminfo);
    TMemoryStatus status;
    status.totalPhys = Field(fields, "MemTotal");
    // Kernels before 3.14 do not estimate what is available; free is the
    // closest they tell.
    status.availPhys = fields.count("MemAvailable") != 0 ? Field(fields, "MemAvailable")
                                                         : Field(fields, "MemFree");
    status.totalPageFile = Field(fields, "SwapTotal");
    status.availPageFile = Field(fields, "SwapFree");
    return status;
}

TMemoryStatus ReadMemoryStatus(const std::string& meminfoPath) {
    std::string meminfo;
    if (platform::ReadWholeFile(meminfoPath, meminfo) != platform::ReadOutcome::Read) {
        meminfo.clear();
    }
    TMemoryStatus status = MemoryStatusFromMeminfo(meminfo);
    const platform::AddressSpace space = platform::ProcessAddressSpace();
    status.totalVirtual = space.limit;
    // The figures are unsigned, so a use above the limit would wrap to a huge number; it counts as
    // nothing available instead.
    status.availVirtual = space.limit > space.used ? space.limit - space.used : 0;
    return status;
}

std::array<std::string, 3> MemoryStatusLines(const TMemoryStatus& status, const QLocale& locale) {
    return {Line("free physical memory", status.availPhys, status.totalPhys, locale),
            Line("free paging file    ", status.availPageFile, status.totalPageFile, locale),
            Line("free virtual memory ", status.availVirtual, status.totalVirtual, locale)};
}

std::array<std::string, 3> GetMemoryStatusText() {
    return MemoryStatusLines(ReadMemoryStatus("/proc/meminfo"));
}
