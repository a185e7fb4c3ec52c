#pragma once

#include "Main/ArchiveReadiness.h"
#include "Main/Placement.h"
#include "Main/TargetList.h"
#include "platform/Folder.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A step whose files are placed and whose journal is written, but not yet
// made lasting: what it still holds (its claims, its folder, its placement)
// until the flush, the commit mark and the archive's deletion end it.
// Members go in reverse: the placement (which takes back what it placed
// when dropped unfinished), then the folder, then the claims.
struct PlacedStep {
    std::string fileName; // the archive as the worker met it
    std::deque<ArchiveClaim> claims;
    std::optional<platform::Folder> folder;
    std::unique_ptr<Placement> placement;
    bool deleteArchive = false;
    // The paths of a set's other parts, told with a done outcome.
    std::vector<std::string> otherParts;
    std::string output; // the report so far
};

// Flushes (unless flushed already), marks the placement committed and
// deletes the archive: tsDone, or tsFailed with every placed file taken
// back. The report's lines go to step.output.
TargetState FinishPlacedStep(PlacedStep& step, bool flushed);

// Appends line to a report, on a line of its own.
void AppendReportLine(std::string& output, const std::string& line);
