#include "cli/StateLine.h"

#include <cstdio>
#include <string_view>

namespace {

// The length of the well-formed UTF-8 sequence at the start of text, 0 when
// there is none (a stray byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool SpeaksOfError(std::string_view line) {
    for (std::size_t i = 0; i + 5 <= line.size(); ++i) {
        std::string word(line.substr(i, 5));
        for (char& c : word) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        if (word == "error") {
            return true;
        }
    }
    return false;
}

// Reports are the archivers' text and may hold anything; a line of the
// journal should not.
constexpr std::size_t kReasonLimit = 400;

} // namespace

std::string EscapedText(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char code[5];
        if (byte == '\\') {
            escaped += "\\\\";
        } else if (byte == '\n') {
            escaped += "\\n";
        } else if (byte == '\t') {
            escaped += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            std::snprintf(code, sizeof code, "\\%03o", byte);
            escaped += code;
        } else if (byte < 0x80) {
            escaped += text[i];
        } else if (const std::size_t length =
                       Utf8SequenceLength(std::string_view(text).substr(i))) {
            escaped.append(text, i, length);
            i += length;
            continue;
        } else {
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            escaped += code;
        }
        ++i;
    }
    return escaped;
}

std::string FailureReason(const std::string& report) {
    std::string_view chosen;
    std::string_view rest = report;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = Trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) {
            continue;
        }
        if (chosen.empty()) {
            chosen = line;
        }
        if (SpeaksOfError(line)) {
            chosen = line;
            break;
        }
    }
    if (chosen.size() >= 6 && std::string(chosen.substr(0, 6)) == "Error:") {
        chosen = Trimmed(chosen.substr(6));
    }
    std::string reason = EscapedText(std::string(chosen));
    if (reason.size() > kReasonLimit) {
        // Cut on a character boundary: escapes are ASCII, the rest valid UTF-8.
        std::size_t cut = kReasonLimit;
        while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        reason = reason.substr(0, cut) + "...";
    }
    return reason;
}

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
    return std::fflush(stdout) == 0 && written;
}
