#pragma once

#include <string>
#include <vector>

// The parts of the cabinet set a cabinet belongs to, found by the names the
// headers give, beside it: the name as stored, else the one name that matches
// it without regard to ASCII case, as DOS names do (the unpack helper looks
// them up the same way).
struct CabinetSet {
    enum class Kind {
        Single,  // no set: a cabinet alone, or no cabinet at all
        Whole,   // every part is there
        Missing, // a part named by another is not there
        Broken,  // a part does not continue the part that names it
    };
    Kind kind = Kind::Single;
    // Whole: every part's path, first to last; Single: the path itself;
    // otherwise the parts found so far.
    std::vector<std::string> parts;
    // Missing and Broken: what was expected and not found, for the report.
    std::string problem;
};

// The largest set followed; a longer chain is taken as broken.
constexpr std::size_t MostCabinetParts = 1000;

CabinetSet ResolveCabinetSet(const std::string& path);
