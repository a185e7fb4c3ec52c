#pragma once

#include "FreeReserve.h"
#include "UnpackProgress.h"

#include <cerrno>
#include <cstdlib>

// What passes between an archiver module and the unpack helper it starts:
// the helper's command words and the environment variables the module hands
// through (every other variable is withheld from the helper).
//
//   autounpack-unpack extract zip|lzh <archive> <destination>
//   autounpack-unpack extract cab <part>... <destination>
//   autounpack-unpack pack zip <archive> <base folder> <file>...
//   autounpack-unpack wait      (then one of the above on standard input:
//                                its words, each ended by a NUL, and with
//                                them the archive's open descriptors)
//
// An archive to extract is never named: the helper reads the very file its
// caller opened and checked, handed over as an open descriptor, and the word
// for it is kHandedPrefix and the descriptor's place among those handed
// over ("fd:0"; a cabinet set's parts "fd:0" "fd:1" ... in the set's
// order). Given the words as arguments, the handed descriptors are the ones
// inherited from 3 on, in order.
//
// The helper writes its report on standard output, then kReportEnd and its
// exit status as one digit, and exits with 0 on success, 1 on failure. A
// caller that has read the report's end need not wait for the process to
// end: it writes nothing more.

namespace unpack_protocol {

#ifdef _WIN32
inline constexpr const char* kHelperName = "autounpack-unpack.exe";
#else
inline constexpr const char* kHelperName = "autounpack-unpack";
#endif
inline constexpr char kReportEnd = '\0';

inline constexpr const char* kExtract = "extract";
inline constexpr const char* kPack = "pack";
inline constexpr const char* kWaitForCommand = "wait";
inline constexpr const char* kZip = "zip";
inline constexpr const char* kLzh = "lzh";
inline constexpr const char* kCab = "cab";

// The word for a handed descriptor: this, then its place among them.
inline constexpr const char* kHandedPrefix = "fd:";
// On Windows, the word that hands a file over to a waiting helper: this,
// then the value in decimal of the handle duplicated into the helper. It
// reaches the command as kHandedPrefix and its place among those handed.
inline constexpr const char* kHandleValuePrefix = "handle:";
// Descriptors one command may hand over (the most one message can carry).
inline constexpr unsigned kMaxHanded = 250;
// Where descriptors inherited with a command given as arguments begin.
inline constexpr int kFirstInheritedFd = 3;

// Bytes of free space the destination keeps; extraction stops before it.
// Unset: scaled to the file system (see FreeReserve.h).
inline constexpr const char* kFreeReserveVariable = "AUTOUNPACK_FREE_RESERVE_BYTES";
inline constexpr unsigned long long kDefaultFreeReserve = free_reserve::kScaled;
// Free inodes the destination keeps. Unset: as many as the byte reserve
// holds at one inode per 16 KiB, the ratio ext4 is made with by default.
inline constexpr const char* kFreeInodesVariable = "AUTOUNPACK_FREE_RESERVE_INODES";
inline constexpr unsigned long long kDefaultFreeInodes = free_reserve::kScaled;
// Entries one archive may hold; unpacking stops with an Error past it.
inline constexpr const char* kEntryLimitVariable = "AUTOUNPACK_ENTRY_LIMIT";
inline constexpr unsigned long long kDefaultEntryLimit = 1000000;
// Wall-clock seconds a helper may run before it is killed.
inline constexpr const char* kTimeLimitVariable = "AUTOUNPACK_DECODER_TIME_LIMIT";
inline constexpr unsigned kDefaultTimeLimit = 600;
// Set by the module, never handed through: the process the helper must not
// outlive. The helper dies with it.
inline constexpr const char* kParentVariable = "AUTOUNPACK_PARENT_PID";

// Threads a zip archive is decoded on; 0 or unset: one per processor, at most 8.
inline constexpr const char* kThreadsVariable = "AUTOUNPACK_UNPACK_THREADS";
inline constexpr const char* kAllVariables[] = {
    kFreeReserveVariable, kFreeInodesVariable, kEntryLimitVariable,
    kTimeLimitVariable,   kThreadsVariable,    unpack_progress::kRecordVariable};

// A variable's value read as a whole decimal number; fallback when it is
// unset, malformed or out of range.
inline unsigned long long NumberFromEnvironment(const char* name, unsigned long long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text < '0' || *text > '9') {
        return fallback;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    return (errno != 0 || *end != '\0') ? fallback : value;
}

} // namespace unpack_protocol
