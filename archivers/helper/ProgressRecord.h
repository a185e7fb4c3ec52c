#pragma once

#include <cstdint>

// Tells the program that started the helper how far unpacking has come,
// through the record it named in the environment (see UnpackProgress.h);
// does nothing when it named none or the record cannot be opened. Safe to
// call from every decoding thread.
namespace progress_record {

// What the archive's headers declare its entries take.
void Declared(std::uint64_t bytes);
// Bytes more written to the unpacked files.
void Written(std::uint64_t bytes);

} // namespace progress_record
