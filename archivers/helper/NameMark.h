#pragma once

#include "NamePolicy.h"

#include <string>
#include <string_view>

// "~" and eight hex digits of a hash of text: the same text, the same mark.
std::string NameMark(std::string_view text);

// component with the mark of marked before its extension, cut on a
// character boundary so that the whole fits the limit.
std::string WithMark(const std::string& component, std::string_view marked,
                     ComponentLimit limit = LimitFor(kHostNamePolicy));

// Whether component fits the limit.
bool Fits(std::string_view component, ComponentLimit limit);

// A component too long for the limit cut on a character boundary, with the
// mark of the whole component before its extension; one that fits as it is.
std::string ShortenComponent(const std::string& component,
                             ComponentLimit limit = LimitFor(kHostNamePolicy));
