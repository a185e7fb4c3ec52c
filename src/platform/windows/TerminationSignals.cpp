#include "platform/TerminationSignals.h"

#include "platform/windows/Native.h"

#include <atomic>

namespace platform {

namespace {

// The console calls its handler on a thread of its own; what the handler
// needs lies here for the one TerminationSignals there is at a time.
std::atomic<HANDLE> requested{nullptr}; // the waitable: set on each request
std::atomic<bool> closing{false};       // the console is closing (a hang-up)
std::atomic<HANDLE> ended{nullptr};     // set when the program lets go

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const HANDLE waitable = requested.load();
    if (waitable == nullptr) {
        return FALSE; // as before: the default handler ends the process
    }
    const bool hangUp =
        event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (hangUp) {
        closing = true;
    }
    ::SetEvent(waitable);
    if (hangUp) {
        // The system ends the process as soon as this returns (and after
        // some seconds anyway): the program is given that time to finish.
        if (const HANDLE done = ended.load(); done != nullptr) {
            ::WaitForSingleObject(done, INFINITE);
        }
    }
    return TRUE;
}

} // namespace

TerminationSignals::TerminationSignals() {
    UniqueHandle waitable(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (waitable.get() == nullptr || done.get() == nullptr) {
        return;
    }
    requested = waitable.get();
    ended = done.get();
    if (!::SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
        requested = nullptr;
        ended = nullptr;
        return;
    }
    waitable_ = std::move(waitable);
    // Kept open for the process's life: a handler still waiting on it must
    // never meet a closed handle.
    static UniqueHandle keptDone;
    keptDone = std::move(done);
}

TerminationSignals::~TerminationSignals() {
    if (!waitable_.valid()) {
        return;
    }
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    requested = nullptr;
    if (const HANDLE done = ended.exchange(nullptr); done != nullptr) {
        ::SetEvent(done);
    }
}

void TerminationSignals::Acknowledge() {
    if (waitable_.valid()) {
        ::ResetEvent(waitable_.get());
        hungUp_ = hungUp_ || closing.exchange(false);
    }
}

// Windows has no SIGPIPE: a write to a closed pipe fails with an error already.
void IgnoreBrokenPipes() {}

} // namespace platform
