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

private:
    int descriptor_ = -1;
};

} // namespace platform
