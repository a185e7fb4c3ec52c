#pragma once

#include <string>

// Tests only: lets a test prove that a decoder which crashes, aborts or hangs
// ends as an Error report. Selected by the environment variable the module
// hands through (see UnpackProtocol.h): "segv", "abort", "hang", or "limits"
// (report the resource limits in force instead of working). Returns true and
// fills report when the mode replaces the real work.
bool RunTestFault(std::string& report);
