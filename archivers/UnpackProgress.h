#pragma once

#include <cstddef>
#include <cstdint>

// How far the unpack helper has come with the archive in hand, told to the
// program that started it through a small record of shared memory: the
// program makes it, seals its size (so that no helper can make a reader of
// it fault), and names it in the environment every helper inherits, as a
// path to its own descriptor. A helper given no record tells nothing. The
// program asks a few times a second; the helper adds what it has written as
// it goes, so the figures are never behind by more than a few hundred KiB.
namespace unpack_progress {

inline constexpr const char* kRecordVariable = "AUTOUNPACK_PROGRESS_RECORD";
inline constexpr std::size_t kRecordSize = 4096;

// The record's words, each read and written whole (atomically).
inline constexpr std::size_t kWrittenWord = 0;  // bytes written so far
inline constexpr std::size_t kDeclaredWord = 1; // bytes the archive's headers declare; 0: unknown
inline constexpr std::size_t kWords = 2;

} // namespace unpack_progress
