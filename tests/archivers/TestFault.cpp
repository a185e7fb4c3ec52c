#include "TestFault.h"

#include "ResourceLimits.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

extern char** environ;

namespace {

std::string FaultMode() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return {};
    }
    std::ifstream file(std::string(self, static_cast<std::size_t>(length)) + kTestFaultSuffix);
    std::string mode;
    file >> mode;
    return mode;
}

} // namespace

bool RunTestFault(std::string& report) {
    const std::string mode = FaultMode();
    if (mode == "segv") {
        std::raise(SIGSEGV);
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "hang") {
        for (;;) {
            pause();
        }
    } else if (mode == "limits") {
        report = DescribeResourceLimits();
        return true;
    } else if (mode == "environment") {
        for (char** variable = environ; *variable != nullptr; ++variable) {
            report += (report.empty() ? "" : " ") + std::string(*variable);
        }
        report += "\r\n";
        return true;
    }
    return false;
}
