#pragma once

#include "../os/FileReading.h"

#include <cstdint>
#include <string>

// Checks one cabinet file's fields against each other and against the file
// before any reader decodes it, so that every reader (ours, libarchive's,
// libmspack's, cabextract, bsdtar) would see the same files or none: its
// tables and folders' data lie inside its declared size without sharing
// bytes; files inside their folders without sharing bytes; continuation
// marks only where the header names the cabinet before or after; every data
// block but a folder's last holds 32 KiB; and after the declared size only
// zeros, or a signature exactly where the header's reserve places it. Work
// is bounded by the file's size. Empty when sound, else the reason.
std::string CheckCabinetLayout(NativeHandle fd, std::uint64_t fileSize);
