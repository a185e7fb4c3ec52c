/*
 * Reads one environment variable and, by its value, raises a fatal signal, blocks for good or
 * fills report with the resource limits.
 */
#include "TestFault.h"

#include "../UnpackProtocol.h"
#include "ResourceLimits.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

bool RunTestFault(std::string& report) {
    const char* mode = std::getenv(unpack_protocol::kTestFaultVariable);
    if (mode == nullptr) {
        return false;
    }
    if (std::strcmp(mode, "segv") == 0) {
        std::raise(SIGSEGV);
    } else if (std::strcmp(mode, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(mode, "hang") == 0) {
        // pause returns after a handled signal, so the loop waits again.
        for (;;) {
            pause();
        }
    } else if (std::strcmp(mode, "limits") == 0) {
        report = DescribeResourceLimits();
        return true;
    }
    return false;
}
