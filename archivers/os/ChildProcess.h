#pragma once

#include "UniqueHandle.h"

#include <string>
#include <vector>

// How a child process ended, and what it wrote on its standard output.
struct ChildOutcome {
    enum class End { Exited, Signaled, TimedOut, NotStarted };
    End end = End::NotStarted;
    // Exit status; the signal (POSIX) or exception (Windows) that ended it;
    // the seconds of a time limit; the system's error when not started.
    int code = 0;
    std::string output;
};

// A child started and not yet collected: its standard output to read, and
// with input asked for, the writing end of its standard input (a socket on
// POSIX, a pipe on Windows).
struct StartedChild {
#ifdef _WIN32
    UniqueHandle process;
    UniqueHandle job; // the child alone; closing it ends the child
#else
    int pid = -1;
#endif
    int error = 0; // the system's error when it could not be started
    UniqueHandle output;
    UniqueHandle input;

    bool Started() const;
};

// What the child may use, set on Windows when it starts (its job); a POSIX
// helper sets the same on itself.
struct ChildLimits {
    unsigned long long memoryBytes = 0;      // 0: no limit
    unsigned long long processorSeconds = 0; // over all its threads; 0: no limit
};

// Starts program with exactly the given arguments (argv[0] included) and
// environment, stdout read through a pipe, stderr discarded and no other
// handle inherited, in a process group (POSIX) or job (Windows) of its own;
// with a socket or pipe on its standard input when withInput is set (else
// the null device). Safe to call from any thread of a multi-threaded program.
StartedChild StartChild(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment, bool withInput,
                        const ChildLimits& limits = {});

// Reads what a started child writes until it ends and reaps it; a child still
// running after timeLimitSeconds from now is killed with its group. The
// helper's report end is taken off the output. With leaveEnding, the outcome
// is taken from the report's end as soon as it is read, and the child, which
// writes nothing more and is ending, is left to ReapChild.
ChildOutcome FinishChild(StartedChild& child, unsigned timeLimitSeconds, bool leaveEnding = false);

// Reaps a child that is ending; one still there after a few seconds is killed
// with its group.
void ReapChild(StartedChild& child);

// Whether a started child has ended already (it is not reaped).
bool ChildHasEnded(const StartedChild& child);

// Kills a started child with its group and reaps it.
void StopChild(StartedChild& child);

// How a child that did not end by itself ended, for a report: "killed by
// signal 11 (Segmentation fault)", "stopped by exception 0xC0000005 ...".
std::string DescribeAbnormalEnd(int code);

// Why a child could not be started, from the system's error.
std::string DescribeStartError(int code);
