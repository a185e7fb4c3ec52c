#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {
class TerminationSignals;
}

// Runs an action from the event loop each time a termination signal
// (logout, kill, Ctrl+C) arrives, so that a program can end the way its
// window closes. Does nothing when the terminationSignals could not be taken over.
class TTerminationHook {
public:
    TTerminationHook(platform::TerminationSignals& terminationSignals,
                     std::function<void()> action);
    ~TTerminationHook();
    TTerminationHook(const TTerminationHook&) = delete;
    TTerminationHook& operator=(const TTerminationHook&) = delete;

private:
    std::unique_ptr<QSocketNotifier> FNotifier;
};
