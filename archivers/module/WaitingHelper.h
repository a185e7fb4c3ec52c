#pragma once

#include "os/ChildProcess.h"
#include "os/CommandChannel.h"

#include <string>
#include <vector>

// Runs the helper with the given command words and the files handed over
// (the archive, a cabinet set's parts), which go along as open files,
// and collects its report; a helper still running after timeLimitSeconds is
// killed. One helper stays started ahead of need, set up and waiting for its
// command: a process's start and the loading of its libraries were most of a
// small archive's time, and the next one now starts while the caller goes on
// after this one (from a thread's second command on). It is told its command
// on its standard input.
ChildOutcome RunHelper(const std::string& program, const CommandWords& words,
                       const std::vector<UniqueHandle>& handed,
                       const std::vector<std::string>& environment, unsigned timeLimitSeconds);
