#pragma once

#include <string>

// Why an attempt failed, in one line: the first line of the report that
// speaks of an error (else its first line), without its "Error:" tag,
// escaped, and cut to a length that fits a line. Empty for an empty report.
std::string FailureReason(const std::string& report);
