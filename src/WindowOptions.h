#pragma once

#include <optional>

// `autounpack --help` and `autounpack --version`, answered before the toolkit
// starts, so that they work without a display (the man page is made from
// them). The exit status when the first argument asks for one of them;
// nothing otherwise, and the window starts (other arguments are ignored).
std::optional<int> AnswerInformationOption(int argc, char* argv[]);
