#pragma once

#include <string>
#include <vector>

// How a child process ended, and what it wrote on its standard output.
struct ChildOutcome {
    enum class End { Exited, Signaled, TimedOut, NotStarted };
    End end = End::NotStarted;
    int code = 0; // exit status, signal number, or errno when not started
    std::string output;
};

// Runs program with exactly the given arguments (argv[0] included) and
// environment, stdin on /dev/null, stdout read through a pipe, stderr
// discarded and no other descriptor inherited, in a process group of its own.
// A child still running after timeLimitSeconds is killed with its group.
// Safe to call from any thread of a multi-threaded program.
ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, unsigned timeLimitSeconds);
