/*
 * Tests a path's extension against a menu caption, with both in upper case.
 */
#include "Main/ScanFilter.h"

#include "Main/FileNameText.h"

std::string WithoutAccessKeys(const std::string& caption) {
    std::string plain;
    plain.reserve(caption.size());
    for (std::string::size_type i = 0; i < caption.size(); ++i) {
        // An "&" at the very end marks nothing and is kept: "A&" stays "A&", while "&&&x" gives
        // "&x".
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
    const std::string extension = UpperCaseText(ExtractFileExt(path));
    // An empty extension would be found in every caption, so it is refused first.
    return !extension.empty() && FUpperFilter.find(extension) != std::string::npos;
}
