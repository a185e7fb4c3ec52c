/* The one entry every archiver module exports, and the adapter calls:
 * owner window (always 0 here), a NUL-terminated command line, a report
 * buffer and its size. The module writes at most size - 1 bytes and a NUL.
 * The integer result carries no verdict; the report does. */
#ifndef AUTOUNPACK_ARCHIVER_ENTRY_H
#define AUTOUNPACK_ARCHIVER_ENTRY_H

#include <stdint.h>

/* Windows' calling convention for such entries (the same as the default on x64). */
#ifdef _WIN32
#define ARCHIVER_CALL __stdcall
#else
#define ARCHIVER_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int(ARCHIVER_CALL* ArchiverEntry)(void* ownerWindow, const char* commandLine, char* output,
                                          uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
