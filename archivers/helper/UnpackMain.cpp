// The unpack helper: decodes one archive (or packs one) for an archiver
// module, in a process of its own, so that a decoder that crashes, hangs or
// runs away on a hostile archive costs only this process.

#include "../UnpackProtocol.h"
#include "HelperCommand.h"
#include "ResourceLimits.h"
#ifdef AUTOUNPACK_TEST_FAULTS
#include "TestFault.h" // the test tree's build of the helper only
#endif
#include "ZipParallel.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void WriteReport(const std::string& report) {
    const char* data = report.data();
    std::size_t left = report.size();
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

} // namespace

int main(int argc, char** argv) {
    namespace up = unpack_protocol;
    // Dies with the program that started it, and ends at once when that
    // program died before this line could take effect.
    if (const auto parent = up::NumberFromEnvironment(up::kParentVariable, 0); parent != 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (static_cast<unsigned long long>(getppid()) != parent) {
            return 1;
        }
    }
    // Processor time for the whole wall-clock limit on every thread a zip is decoded on.
    ApplyResourceLimits(up::NumberFromEnvironment(up::kTimeLimitVariable, up::kDefaultTimeLimit) *
                        ZipDecodeThreads());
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

    std::string report;
    int status = 0;
#ifdef AUTOUNPACK_TEST_FAULTS
    if (!RunTestFault(report))
#endif
    {
        std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
        status = RunHelperCommand(words, report);
    }
    WriteReport(report);
    return status;
}
