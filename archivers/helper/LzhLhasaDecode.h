#pragma once

#include "ArchiveBytes.h"
#include "MacBinary.h"

#include <lhasa.h>

#include <string>

// Unpacks an LZH archive with liblhasa, which reads every method (lh1-lh7,
// lzs, lz4, lz5, pm0-pm2) and header levels 0 to 3; MacLHA's entries lose
// their MacBinary header. False when it failed; the sink holds the reason.
bool DecodeLzhWithLhasa(const std::string& archivePath, MacBinarySink& sink);

// What an entry is, by its stored Unix type where the header has one, else
// by its method.
EntryKind LzhKindOf(const LHAFileHeader& header);

// Everything the sink needs of an entry, from its header as liblhasa reads it;
// nameCopiesDiffer, where given, tells whether the header stores differing
// copies of the name.
EntryInfo LzhEntryInfo(const LHAFileHeader& header, bool* nameCopiesDiffer = nullptr);

// liblhasa ends its entry list at the end marker and at a header it cannot
// read alike; only the bytes where the next header would begin tell the two
// apart: the end of the file or the zero byte that ends an archive.
bool LzhEndsCleanly(const ArchiveBytes& file, std::uint64_t nextHeader);
