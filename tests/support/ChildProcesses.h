#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A process whose parent is the one asked about, as /proc shows it.
struct ChildProcess {
    pid_t pid = 0;
    std::string name; // as the kernel shortens it (15 characters)
    char state = 0;   // 'Z' for one ended and not yet reaped
};

// Every child of parent, ended ones not yet reaped included.
std::vector<ChildProcess> ChildProcessesOf(pid_t parent);
