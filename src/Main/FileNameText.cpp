/*
 * Works on path text alone, without touching the file system; ChangeFileExt relies on
 * ExtractFileExt returning an exact suffix, whose length is what it drops.
 */
#include "Main/FileNameText.h"

#include "platform/CaseMapping.h"
#include <algorithm>

std::string ExtractFileExt(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension, while "a/.b"
    // gives ".b".
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) {
        return {};
    }
    return path.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& text) {
    return path.substr(0, path.size() - ExtractFileExt(path).size()) + text;
}

std::string UpperCaseText(const std::string& text) {
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        return platform::UpperCaseUtf8(text);
    }
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}
