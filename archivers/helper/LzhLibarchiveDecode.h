#pragma once

#include "MacBinary.h"

#include <string>

// Unpacks an LZH archive with libarchive's reader (lh0, lh5, lh6, lh7, lz4,
// folders and links); MacLHA's entries lose their MacBinary header. False when it failed; the sink
// holds the reason.
bool DecodeLzhWithLibarchive(const std::string& archivePath, MacBinarySink& sink);
