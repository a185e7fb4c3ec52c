#pragma once

#include <string>
#include <vector>

// A path below the destination, one safe component after the other.
struct EntryPath {
    std::vector<std::string> components;

    std::string Display() const; // the components joined by '/'
};
