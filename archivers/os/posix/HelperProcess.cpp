#include "../HelperProcess.h"

#include "../../UnpackProtocol.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only async-signal-safe calls here.
extern "C" void OnBusError(int) {
    static constexpr char kReport[] = "Error: the archive could not be read to its end: another "
                                      "program cut it short meanwhile, or its disk failed.\r\n";
    static std::atomic_flag reported = ATOMIC_FLAG_INIT;
    if (!reported.test_and_set()) {
        if (write(STDOUT_FILENO, kReport, sizeof kReport - 1) < 0) {
            // Nothing more can be said.
        }
        _exit(1);
    }
    for (;;) {
        pause(); // another thread is ending the process
    }
}

} // namespace

bool TieToParent() {
    namespace up = unpack_protocol;
    // Dies with the program that started it, and ends at once when that
    // program died before this line could take effect.
    if (const auto parent = up::NumberFromEnvironment(up::kParentVariable, 0); parent != 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (static_cast<unsigned long long>(getppid()) != parent) {
            return false;
        }
    }
    return true;
}

void EndOnMappedReadFault() {
    struct sigaction action {};
    action.sa_handler = OnBusError;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

void PrepareHelperProcess() {
    // libarchive then hands names flagged as UTF-8 over as they are, whatever
    // locale the calling program runs in.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        std::setlocale(LC_CTYPE, "C.utf8");
    }
    // Without TZ the C library looks at /etc/localtime again for every stored
    // local time; naming that same file reads it once.
    setenv("TZ", ":/etc/localtime", 0);
    // The owner keeps every right to what is written, whatever the caller's mask.
    umask(umask(0) & 077);
}

void WriteToOutput(const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(STDOUT_FILENO, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}
