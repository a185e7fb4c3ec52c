#pragma once

#include <string>

// What the unpack helper asks of its own process before it reads a command.

// Ties the helper's life to the module's process named by the parent
// variable, if set (POSIX: the parent-death signal; Windows: the job its
// starter put it in, which ends with the starter, so nothing is left to do).
// False when that process has ended already and the helper should end now.
bool TieToParent();

// A mapped archive that another program cuts short while it is read faults
// at the first page past the cut: the helper then ends with an Error, as for
// any archive it cannot read, rather than die of it.
void EndOnMappedReadFault();

// The locale, time zone and file-creation mask the decoders rely on.
void PrepareHelperProcess();

// Writes text whole on standard output, as far as the output takes it.
void WriteToOutput(const std::string& text);
