#pragma once

#include <string>

// What a run wrote and what it left out, for the success report. The report
// names no archive and no entry: a name holding "error" must not turn a
// success into a failure.
struct UnpackTally {
    unsigned long long files = 0;
    unsigned long long folders = 0;
    unsigned long long bytes = 0;
    // Entries skipped, by reason.
    unsigned long long links = 0;
    unsigned long long special = 0;  // devices, pipes, sockets
    unsigned long long escaping = 0; // names with ".." that would lead outside
    unsigned long long nameless = 0; // a file whose name is empty once cleaned

    // e.g. "3 files, 2 folders, 12345 bytes written.\r\n1 entry skipped: 1 link.\r\n"
    std::string Report(const char* verb) const;
};
