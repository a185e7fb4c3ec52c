#pragma once

#include <string>

// The unpack helper's path: beside the module file this code is linked into,
// whatever folder the program loaded that module from. Empty when the
// module's own location cannot be found.
std::string UnpackHelperPath();
