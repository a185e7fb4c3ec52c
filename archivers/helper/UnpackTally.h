#pragma once

#include <string>

// What a run wrote (or packed, and what packing left out), for the success
// report. The report names no archive and no entry: a name holding "error"
// must not turn a success into a failure.
struct UnpackTally {
    unsigned long long files = 0;
    unsigned long long folders = 0;
    unsigned long long bytes = 0;
    // Of the files unpacked, the links written as files holding their target.
    unsigned long long linkFiles = 0;
    // Left out when packing, by reason.
    unsigned long long links = 0;
    unsigned long long special = 0; // devices, pipes, sockets

    // e.g. "3 files, 2 folders, 12345 bytes written.\r\n1 entry skipped: 1 link.\r\n"
    std::string Report(const char* verb) const;

    UnpackTally& operator+=(const UnpackTally& other);
};
