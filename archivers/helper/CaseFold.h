#pragma once

#include <string>
#include <string_view>

// The key under which Windows takes two names for one: each character
// mapped to its capital by a table of its own (ASCII, Latin-1, Latin
// Extended-A and the common pairs of Extended-B and Extended Additional,
// Greek, Cyrillic, Armenian, Roman numerals, circled and fullwidth letters),
// as Windows compares names through its upper-case table, one character for
// one. Not covered, so compared as they are: characters outside those
// ranges (Georgian, Cherokee, Glagolitic, Deseret, ...), the few Windows
// maps otherwise (dotless i, long s, micro sign, final forms) and anything
// needing more than one character (ß). Like NTFS, no normalisation: "é" and
// "e" with a combining accent stay two names. A pair missed here is still
// never lost: the file system then refuses the second name, which is taken
// for a name in use.
std::string WindowsCaseKey(std::string_view utf8);
