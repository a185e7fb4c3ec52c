#pragma once

#include "../UniqueFd.h"

#include <string>
#include <sys/types.h>
#include <vector>

// How a child process ended, and what it wrote on its standard output.
struct ChildOutcome {
    enum class End { Exited, Signaled, TimedOut, NotStarted };
    End end = End::NotStarted;
    int code = 0; // exit status, signal number, or errno when not started
    std::string output;
};

// A child started and not yet collected: its standard output to read, and
// with input asked for, the writing end of a socket on its standard input.
struct StartedChild {
    pid_t pid = -1;
    int error = 0; // errno when it could not be started
    UniqueFd output;
    UniqueFd input;
};

// Starts program with exactly the given arguments (argv[0] included) and
// environment, stdout read through a pipe, stderr discarded and no other
// descriptor inherited, in a process group of its own; with a socket on its
// standard input when withInput is set (else /dev/null). Safe to call from
// any thread of a multi-threaded program.
StartedChild StartChild(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment, bool withInput);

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
