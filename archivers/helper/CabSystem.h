#pragma once

#include "DecodeSink.h"

#include <mspack.h>

// The file and memory functions libmspack works through. Files opened for
// reading are the cabinet files, by path; a file opened for writing is
// always the sink's current entry, whatever name it is opened with, so the
// library never creates anything on disk itself.
class CabSystem {
public:
    explicit CabSystem(DecodeSink& sink);
    CabSystem(const CabSystem&) = delete;
    CabSystem& operator=(const CabSystem&) = delete;

    mspack_system* Get() { return &table_; }

private:
    struct Table : mspack_system {
        DecodeSink* sink = nullptr;
    };

    static mspack_file* Open(mspack_system* self, const char* filename, int mode);
    static void Close(mspack_file* file);
    static int Read(mspack_file* file, void* buffer, int bytes);
    static int Write(mspack_file* file, void* buffer, int bytes);
    static int Seek(mspack_file* file, off_t offset, int mode);
    static off_t Tell(mspack_file* file);
    static void Message(mspack_file* file, const char* format, ...);
    static void* Alloc(mspack_system* self, size_t bytes);
    static void Free(void* pointer);
    static void Copy(void* source, void* destination, size_t bytes);

    Table table_;
};
