#pragma once

#include <QLocale>
#include <array>
#include <cstdint>
#include <string>

// Memory figures in bytes, available before total.
struct TMemoryStatus {
    std::uint64_t availPhys = 0;
    std::uint64_t totalPhys = 0;
    std::uint64_t availPageFile = 0;
    std::uint64_t totalPageFile = 0;
    std::uint64_t availVirtual = 0;
    std::uint64_t totalVirtual = 0;
};

// The three lines: physical memory, paging file, virtual memory, each
// "<label>:<available>/<total>" with every label 20 characters long.
std::array<std::string, 3> GetMemoryStatusText();

// The same from a meminfo file (physical memory from MemAvailable and
// MemTotal, the paging file from SwapFree and SwapTotal; a file that cannot be
// read gives zeros) and from this process's address space.
TMemoryStatus ReadMemoryStatus(const std::string& meminfoPath);
TMemoryStatus MemoryStatusFromMeminfo(const std::string& meminfo);
std::array<std::string, 3> MemoryStatusLines(const TMemoryStatus& status,
                                             const QLocale& locale = QLocale());
