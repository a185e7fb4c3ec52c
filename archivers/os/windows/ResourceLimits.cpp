#include "../ResourceLimits.h"

#include <windows.h>

#include <cstdio>

void ApplyResourceLimits(unsigned long long /*cpuSeconds*/) {
    // Set by the module on the job it starts the helper in: a process cannot
    // put limits on itself that it could not also lift.
}

const char* DescribeResourceLimits() {
    static char text[160];
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION information{};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &information,
                                   sizeof information, nullptr)) {
        std::snprintf(text, sizeof text, "no job.\r\n");
        return text;
    }
    const DWORD flags = information.BasicLimitInformation.LimitFlags;
    char memory[24] = "unlimited";
    char cpu[24] = "unlimited";
    if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0) {
        std::snprintf(memory, sizeof memory, "%llu",
                      static_cast<unsigned long long>(information.ProcessMemoryLimit));
    }
    if ((flags & JOB_OBJECT_LIMIT_PROCESS_TIME) != 0) {
        std::snprintf(
            cpu, sizeof cpu, "%llu",
            static_cast<unsigned long long>(
                information.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart / 10'000'000));
    }
    std::snprintf(text, sizeof text, "memory %s, cpu %s s, kill on close %s.\r\n", memory, cpu,
                  (flags & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) != 0 ? "yes" : "no");
    return text;
}
