#include "CabSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

// What libmspack holds as an open file: a cabinet file or the sink.
struct CabFile {
    int fd = -1;                // a cabinet file open for reading
    DecodeSink* sink = nullptr; // else the entry being extracted
};

} // namespace

CabSystem::CabSystem(DecodeSink& sink) {
    table_.open = &CabSystem::Open;
    table_.close = &CabSystem::Close;
    table_.read = &CabSystem::Read;
    table_.write = &CabSystem::Write;
    table_.seek = &CabSystem::Seek;
    table_.tell = &CabSystem::Tell;
    table_.message = &CabSystem::Message;
    table_.alloc = &CabSystem::Alloc;
    table_.free = &CabSystem::Free;
    table_.copy = &CabSystem::Copy;
    table_.null_ptr = nullptr;
    table_.sink = &sink;
}

mspack_file* CabSystem::Open(mspack_system* self, const char* filename, int mode) {
    // No exception may cross the library's C frames.
    auto* file = new (std::nothrow) CabFile;
    if (file == nullptr) {
        return nullptr;
    }
    if (mode == MSPACK_SYS_OPEN_WRITE) {
        file->sink = static_cast<Table*>(self)->sink;
    } else if (mode == MSPACK_SYS_OPEN_READ) {
        file->fd = open(filename, O_RDONLY | O_CLOEXEC);
        if (file->fd < 0) {
            delete file;
            return nullptr;
        }
    } else {
        delete file; // the library never needs to update a file in place
        return nullptr;
    }
    return reinterpret_cast<mspack_file*>(file);
}

void CabSystem::Close(mspack_file* handle) {
    auto* file = reinterpret_cast<CabFile*>(handle);
    if (file->fd >= 0) {
        close(file->fd);
    }
    delete file;
}

int CabSystem::Read(mspack_file* handle, void* buffer, int bytes) {
    auto* file = reinterpret_cast<CabFile*>(handle);
    if (file->fd < 0 || bytes < 0) {
        return -1;
    }
    // The library takes a short read for the end of the file: fill it all.
    auto* out = static_cast<char*>(buffer);
    int total = 0;
    while (total < bytes) {
        const ssize_t count = read(file->fd, out + total, static_cast<size_t>(bytes - total));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (count == 0) {
            break;
        }
        total += static_cast<int>(count);
    }
    return total;
}

int CabSystem::Write(mspack_file* handle, void* buffer, int bytes) {
    auto* file = reinterpret_cast<CabFile*>(handle);
    if (file->sink == nullptr || bytes < 0) {
        return -1;
    }
    if (bytes > 0 && !file->sink->WriteData(buffer, static_cast<std::size_t>(bytes))) {
        return -1;
    }
    return bytes;
}

int CabSystem::Seek(mspack_file* handle, off_t offset, int mode) {
    auto* file = reinterpret_cast<CabFile*>(handle);
    if (file->fd < 0) {
        return -1;
    }
    int whence = SEEK_SET;
    if (mode == MSPACK_SYS_SEEK_CUR) {
        whence = SEEK_CUR;
    } else if (mode == MSPACK_SYS_SEEK_END) {
        whence = SEEK_END;
    }
    return lseek(file->fd, offset, whence) < 0 ? -1 : 0;
}

off_t CabSystem::Tell(mspack_file* handle) {
    auto* file = reinterpret_cast<CabFile*>(handle);
    return file->fd >= 0 ? lseek(file->fd, 0, SEEK_CUR) : -1;
}

// The library's warnings ("possible extra bytes at end of file") are
// informational; errors come back as result codes.
void CabSystem::Message(mspack_file*, const char*, ...) {}

void* CabSystem::Alloc(mspack_system*, size_t bytes) {
    return std::malloc(bytes);
}

void CabSystem::Free(void* pointer) {
    std::free(pointer);
}

void CabSystem::Copy(void* source, void* destination, size_t bytes) {
    std::memcpy(destination, source, bytes);
}
