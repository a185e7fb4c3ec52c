/*
 * Finds the direct children of a process by reading the stat line of each numbered folder under
 * /proc. A process that ends during the walk is skipped when its stat line can no longer be read.
 */
#include "ChildProcesses.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

std::vector<ChildProcess> ChildProcessesOf(pid_t parent) {
    std::vector<ChildProcess> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // pid (name) state ppid ...; the name may hold blanks and parentheses.
        if (!std::getline(stat, line)) {
            continue;
        }
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        ChildProcess child;
        int ppid = 0;
        // Parsing starts after the last ')', so the name cannot be taken for fields: "12 (a) b) S
        // 7" gives name "a) b", state S and parent 7.
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &child.state, &ppid) == 2 &&
            ppid == parent) {
            child.pid = std::stoi(pid);
            child.name = line.substr(open + 1, close - open - 1);
            children.push_back(std::move(child));
        }
    }
    return children;
}
