#pragma once

#include <string>

// A readable sentence for a libmspack error code.
std::string CabErrorText(int code);
