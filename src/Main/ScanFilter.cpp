#include "Main/ScanFilter.h"

#include <QString>
#include <algorithm>

std::string ExtensionOf(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) {
        return {};
    }
    return path.substr(dot);
}

std::string UpperCaseText(const std::string& text) {
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        return QString::fromStdString(text).toUpper().toStdString();
    }
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

std::string WithoutAccessKeys(const std::string& caption) {
    std::string plain;
    plain.reserve(caption.size());
    for (std::string::size_type i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) {
            ++i; // the marker goes; a doubled one stands for itself
        }
        plain += caption[i];
    }
    return plain;
}

bool TKindsFilter::Accepts(const std::string& caption, const std::string& path) {
    if (!FPrepared || caption != FCaption) {
        FCaption = caption;
        FUpperFilter = UpperCaseText(WithoutAccessKeys(caption));
        FPrepared = true;
    }
    const std::string extension = UpperCaseText(ExtensionOf(path));
    return !extension.empty() && FUpperFilter.find(extension) != std::string::npos;
}
