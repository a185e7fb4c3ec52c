#include "cli/StateLine.h"

#include <cstdio>

namespace {

std::string Escaped(const std::string& path) {
    std::string text;
    text.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            text += "\\\\";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            text += octal;
        } else {
            text += c;
        }
    }
    return text;
}

} // namespace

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

void PrintStateLine(TargetState state, const std::string& path) {
    const std::string line = std::string(StateWord(state)) + ' ' + Escaped(path) + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}
