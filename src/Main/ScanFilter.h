#pragma once

#include "Main/FileNameText.h"

#include <string>

// The kinds caption without its access-key markers: "&x" gives "x", "&&" gives "&".
std::string WithoutAccessKeys(const std::string& caption);

// Decides whether a file's extension belongs to the kinds caption of the
// menu ("[.zip;.cab;]"): it must be non-empty and occur in the upper-cased
// caption without markers. The prepared caption is kept until it changes, so
// that a scan does not rebuild it for every file.
class TKindsFilter {
public:
    bool Accepts(const std::string& caption, const std::string& path);

private:
    std::string FCaption;
    std::string FUpperFilter;
    bool FPrepared = false;
};
