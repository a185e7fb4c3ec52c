#pragma once

#include "IoSlice.h"
#include "UniqueHandle.h"

#include <cstddef>
#include <ctime>

// Writing the files the helper unpacks.

// Every byte of the pieces, in order, at the file's position, whatever the
// writes take; false on the first error.
bool WriteAllPieces(NativeHandle file, const iovec* pieces, std::size_t count);

// Sets the file's modification time (seconds since 1970) and leaves its
// access time alone; 0 leaves both.
void SetModifiedTime(NativeHandle file, std::time_t mtime);
