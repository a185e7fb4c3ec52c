#include "platform/TerminationSignals.h"

#include "platform/windows/Native.h"

namespace platform {

// The descriptor this interface hands out is a POSIX one, which Windows has
// not: Descriptor() stays -1, and Ctrl+C and the console's closing end the
// program as they always do there, which the interface allows.
TerminationSignals::TerminationSignals() = default;

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::Acknowledge() {}

// Windows has no SIGPIPE: a write to a closed pipe fails with an error already.
void IgnoreBrokenPipes() {}

} // namespace platform
