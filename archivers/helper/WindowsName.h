#pragma once

#include "NamePolicy.h"

#include <string>

// One path component made into a name Windows keeps as given: a device name
// (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, COM¹-COM³, LPT¹-LPT³, in any case,
// with any extension, and with spaces before the dot) gets '_' before its
// first dot, so that "aux.txt" becomes "aux_.txt"; each of < > : " | ? * and
// each control character becomes '_', and so does each trailing dot or space
// (Windows would drop them); a component still too long for the limit is cut
// as ShortenComponent cuts it. Every replacement keeps the name's length in
// characters, so names stay readable; two names made alike are told apart by
// whoever hands them out (TakenNames), never here.
std::string WindowsSafeComponent(const std::string& component,
                                 ComponentLimit limit = LimitFor(NamePolicy::Windows));

// Whether Windows would take the part of a name before its first dot, less
// trailing spaces, for a device.
bool IsWindowsDeviceName(const std::string& component);
