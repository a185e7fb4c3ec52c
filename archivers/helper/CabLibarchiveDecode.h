#pragma once

#include "DecodeSink.h"

#include <mspack.h>

#include <functional>
#include <string>

class CabSet;

// libarchive's cabinet reader inflates MSZIP with zlib, far faster than
// libmspack's own inflate. It reads single cabinets whose folders are stored
// or MSZIP; libmspack keeps LZX, Quantum, sets and whatever else.
bool LibarchiveReadsCab(const CabSet& set);

enum class CabDecodeResult {
    Done,
    Failed,      // the sink holds the reason
    NotReadable, // libarchive cannot read it; nothing was begun
};

// Decodes the cabinet's data with libarchive; names, attributes and times
// come from libmspack's file list (infoOf), so both readers write alike.
CabDecodeResult DecodeCabWithLibarchive(const std::string& archivePath, const mscabd_file* files,
                                        const std::function<EntryInfo(const mscabd_file&)>& infoOf,
                                        DecodeSink& sink);
