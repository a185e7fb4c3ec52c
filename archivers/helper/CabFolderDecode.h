#pragma once

#include "CabLibarchiveDecode.h"
#include "DecodeSink.h"

#include <mspack.h>

#include <functional>
#include <string>

class CabSet;

// Decodes a single cabinet whose folders are stored or MSZIP itself, each
// folder on a thread of its own (folders are independent); names,
// attributes and times come from libmspack's file list (infoOf). Not
// readable, with nothing begun, when the cabinet is anything else or its
// names meet so that the order of writing would matter.
CabDecodeResult DecodeCabFolders(const std::string& archivePath, const CabSet& set,
                                 const std::function<EntryInfo(const mscabd_file&)>& infoOf,
                                 DecodeSink& sink);
