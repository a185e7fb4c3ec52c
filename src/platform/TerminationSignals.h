#pragma once

#include "platform/UniqueHandle.h"

namespace platform {

// Turns the requests to end the program (on Linux SIGTERM, SIGINT and SIGHUP;
// on Windows Ctrl+C and the console's closing) into a waitable handle that
// is signalled (readable) when one arrives, so that the program can end the
// way a closed window does instead of dying where it stands. Create it before
// any thread is started: the signals are blocked in the creating thread and
// every thread it starts later. When that is not possible, Waitable() is not
// valid and the requests act as before.
class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    const UniqueHandle& Waitable() const { return waitable_; }
    // Takes the pending requests off the waitable.
    void Acknowledge();
    // Whether one of the signals taken off was SIGHUP (a hang-up, or a
    // service manager asking for a reload).
    bool HungUp() const { return hungUp_; }

private:
    UniqueHandle waitable_;
    bool hungUp_ = false;
};

// Writes to a closed pipe then fail with an error instead of ending the
// process, so that a reader that went away is noticed where it is written
// to. Children started later get the default back where they reset it.
void IgnoreBrokenPipes();

} // namespace platform
