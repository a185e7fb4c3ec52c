#pragma once

#include "UniqueHandle.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reading the archives the helper was handed, at offsets, from any thread.

// Opens a regular file for reading and tells its size; invalid for anything
// else. A path naming one of this process's own handles (OwnHandlePath)
// opens that very file, wherever it lies now and whatever took its name.
UniqueHandle OpenRegularForReading(const std::string& path, std::uint64_t& size);

// The path OpenRegularForReading takes for one of this process's handles.
std::string OwnHandlePath(NativeHandle file);

// True, with its size, when file is a regular file.
bool RegularFileSize(NativeHandle file, std::uint64_t& size);

// Another handle on the same file, so that a thread reads ahead for itself.
UniqueHandle ReopenForReading(NativeHandle file);

// Up to size bytes at offset, leaving no position behind: the count read,
// 0 at the end, -1 on error.
std::int64_t ReadAt(NativeHandle file, void* buffer, std::size_t size, std::uint64_t offset);

// The first size bytes of file mapped read-only, or nullptr. Windows maps
// nothing: a view of a file another program cuts short raises an in-page
// error at the first read past the cut, inside whichever decoder reads it,
// and the reads at offsets cost little more there.
const void* MapForReading(NativeHandle file, std::size_t size);
void UnmapForReading(const void* data, std::size_t size);
// Tells the system the mapping will be read front to back.
void AdviseSequentialReading(const void* data, std::size_t size);
