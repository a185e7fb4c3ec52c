/*
 * Takes SIGTERM, SIGINT and SIGHUP as data on a descriptor instead of through handlers. The
 * constructor blocks them and opens the descriptor; Acknowledge empties it and remembers a hangup.
 */
#include "platform/TerminationSignals.h"

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

namespace {

sigset_t Signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    return signals;
}

} // namespace

TerminationSignals::TerminationSignals() {
    const sigset_t signals = Signals();
    // The mask belongs to the calling thread and is inherited by threads it starts later. A thread
    // already running could still take the signals the default way.
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        return;
    }
    waitable_ = UniqueHandle(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!waitable_.valid()) {
        // Without a descriptor to read, blocked signals would go unnoticed, so they get their
        // former effect back.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::Acknowledge() {
    signalfd_siginfo info{};
    // The descriptor does not block, so the read fails and ends the loop once no signal is left.
    while (waitable_.valid() &&
           read(waitable_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        hungUp_ = hungUp_ || info.ssi_signo == SIGHUP;
    }
}

void IgnoreBrokenPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace platform
