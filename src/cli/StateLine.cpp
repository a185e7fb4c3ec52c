/*
 * Turns an archive's state into a word and writes it, with the escaped path and an optional
 * reason, as one flushed line.
 */
#include "cli/StateLine.h"

#include <cstdio>

const char* StateWord(TargetState state) {
    switch (state) {
    case tsWaiting:
        return "waiting";
    case tsExtracting:
        return "extracting";
    case tsDone:
        return "done";
    case tsFailed:
        return "failed";
    case tsGone:
        return "gone";
    case tsHidden:
        return "hidden";
    case tsNotReady:
        return "not ready";
    }
    return "unknown";
}

bool PrintStateLine(TargetState state, const std::string& path, const std::string& reason) {
    std::string line = std::string(StateWord(state)) + ' ' + EscapedText(path);
    if (!reason.empty()) {
        line += '\t';
        line += reason;
    }
    line += '\n';
    const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
    // Buffered output can accept the line and fail only at the flush, so both results count; the
    // flush runs even after a short write.
    return std::fflush(stdout) == 0 && written;
}
