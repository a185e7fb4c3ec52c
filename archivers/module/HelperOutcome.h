#pragma once

#include "os/ChildProcess.h"

#include <string>

// The module's report for one run of the helper: the helper's own report when
// it ended by itself, else an Error saying how it ended.
std::string DescribeHelperOutcome(const ChildOutcome& outcome, const std::string& helperPath);

// Whether a report says the command failed: it holds "error" in any case.
bool ReportSaysError(const std::string& report);
