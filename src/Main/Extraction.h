#pragma once

#include "Main/TargetList.h"

#include <functional>
#include <string>
#include <vector>

class TArchieverDll;
struct KeptBetweenSteps;
class PlacementCommitter;

// The adapters an extraction may use, chosen by the archive's extension.
struct ExtractionAdapters {
    TArchieverDll* zip = nullptr;
    TArchieverDll* lzh = nullptr;
    TArchieverDll* cab = nullptr;
};

// Unpacks one archive into a private scratch folder, places every file beside
// the archive and deletes the archive unless readOnly. Returns tsDone or
// tsFailed; tsNotReady for an archive still being written or being unpacked by
// another running copy, tsGone for one that went meanwhile (for both nothing
// is touched). output receives the archiver's report whenever an archiver ran,
// or a line saying why none could; it stays empty otherwise. claimed, when
// given, is called once this copy holds the archive and is about to unpack it.
// beforePlacing, when given, is told the full path of every unpacked file that
// is an archive this program unpacks, before any file is placed.
//
// A part of a cabinet set is unpacked with its whole set, from the first
// part, whose name the files take; every part is claimed for the step and
// deleted unless read-only. The set waits like an archive being written while
// a part is still being written or missing; otherParts receives the paths of
// the set's other parts once it is done.
//
// With a committer, a step whose files are placed is handed to it to be made
// lasting and ended there (see PlacementCommitter), and the result is
// tsExtracting: its outcome, report and other parts come from the committer.
// With kept, the scratch folder comes from it when it holds one for this
// folder, and a step whose files were all placed leaves its own there; the
// folder's entries are read through its listing. With keepArchives, every
// part stays as if read-only.
using PlacedArchivesEvent = std::function<void(const std::vector<std::string>& paths)>;
TargetState ExtractArchive(const std::string& fileName, bool readOnly,
                           const ExtractionAdapters& adapters, std::string& output,
                           const std::function<void()>& claimed = {},
                           const PlacedArchivesEvent& beforePlacing = {},
                           std::vector<std::string>* otherParts = nullptr,
                           PlacementCommitter* committer = nullptr,
                           KeptBetweenSteps* kept = nullptr, bool keepArchives = false);
