/*
 * Translates libarchive's file type constants into the sink's EntryKind; character and block
 * devices share one kind, and a type without a case of its own becomes Other instead of failing.
 */
#pragma once

#include "DecodeSink.h"

#include <archive_entry.h>

// The sink's kind for an entry libarchive has read.
inline EntryKind KindOf(archive_entry* entry) {
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        return EntryKind::File;
    case AE_IFDIR:
        return EntryKind::Directory;
    case AE_IFLNK:
        return EntryKind::Symlink;
    case AE_IFCHR:
    case AE_IFBLK:
        return EntryKind::Device;
    case AE_IFIFO:
        return EntryKind::Pipe;
    case AE_IFSOCK:
        return EntryKind::Socket;
    default:
        return EntryKind::Other;
    }
}
