#pragma once

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP into a descriptor that becomes readable
// when one arrives, so that the program can end the way a closed window does
// instead of dying where it stands. Create it before any thread is started:
// the signals are blocked in the creating thread and every thread it starts
// later. When that is not possible, Descriptor() is -1 and the signals act
// as before.
class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    int Descriptor() const { return descriptor_; }
    // Takes the pending signals off the descriptor.
    void Acknowledge();
    // Whether one of the signals taken off was SIGHUP (a hang-up, or a
    // service manager asking for a reload).
    bool HungUp() const { return hungUp_; }

private:
    int descriptor_ = -1;
    bool hungUp_ = false;
};

// Writes to a closed pipe then fail with an error instead of ending the
// process, so that a reader that went away is noticed where it is written
// to. Children started later get the default back where they reset it.
void IgnoreBrokenPipes();

} // namespace platform
