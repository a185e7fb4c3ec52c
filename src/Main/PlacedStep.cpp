/*
 * Finishes a placed step's placement and turns the result into a target state, adding the error or
 * the note to the report after a CRLF where one is needed.
 */
#include "Main/PlacedStep.h"

void AppendReportLine(std::string& output, const std::string& line) {
    if (!output.empty() && !output.ends_with("\r\n")) {
        output += "\r\n";
    }
    output += line;
}

TargetState FinishPlacedStep(PlacedStep& step, bool flushed) {
    std::string errorLine;
    if (!step.placement->Finish(step.deleteArchive, errorLine, flushed)) {
        AppendReportLine(step.output, errorLine);
        return tsFailed;
    }
    if (!step.placement->note().empty()) {
        AppendReportLine(step.output, step.placement->note());
    }
    return tsDone;
}
