#include "platform/FileLease.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>

namespace platform {

namespace {

// A writer that opens the file while we hold the lease makes the system
// signal us; by default that signal would end the program.
void IgnoreLeaseBreakSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGIO, &ignore, nullptr);
        }
    });
}

} // namespace

WriterProbe ProbeWriters(const UniqueHandle& file) {
    IgnoreLeaseBreakSignal();
    if (::fcntl(file.get(), F_SETLEASE, F_RDLCK) != 0) {
        return errno == EAGAIN ? WriterProbe::Writing : WriterProbe::Unknown;
    }
    ::fcntl(file.get(), F_SETLEASE, F_UNLCK);
    return WriterProbe::None;
}

} // namespace platform
