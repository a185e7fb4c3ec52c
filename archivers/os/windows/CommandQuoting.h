#pragma once

#include <string>
#include <vector>

// A command line that the C runtime's and CommandLineToArgvW's splitting
// read back into exactly these arguments (UTF-8 in, UTF-16 out).
std::wstring QuotedCommandLine(const std::vector<std::string>& arguments);
