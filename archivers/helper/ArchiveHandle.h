#pragma once

#include <archive.h>
#include <memory>

// libarchive handles, freed (and closed) when they go.
struct ArchiveReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriteFree>;

// libarchive's message for the last failure, never null.
inline const char* ArchiveMessage(archive* a) {
    const char* message = archive_error_string(a);
    return message != nullptr ? message : "unknown failure";
}
