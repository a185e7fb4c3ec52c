#pragma once

// Limits the helper puts on itself before it touches an archive: address
// space, no core files, and processor time no longer than its wall-clock limit.
void ApplyResourceLimits(unsigned long long cpuSeconds);

// The limits in force, as a line for a report (the test-only "limits" mode).
const char* DescribeResourceLimits();
