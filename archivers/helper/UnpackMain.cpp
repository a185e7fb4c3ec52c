// The unpack helper: decodes one archive (or packs one) for an archiver
// module, in a process of its own, so that a decoder that crashes, hangs or
// runs away on a hostile archive costs only this process.

#include "../UniqueFd.h"
#include "../UnpackProtocol.h"
#include "HandedFiles.h"
#include "HelperCommand.h"
#include "ResourceLimits.h"
#include "UniqueMapping.h"
#ifdef AUTOUNPACK_TEST_FAULTS
#include "TestFault.h" // the test tree's build of the helper only
#endif
#include "ZipParallel.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The descriptors a message carried with it, taken into the process.
void TakeDescriptors(msghdr& message, std::vector<UniqueFd>& handed) {
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control != nullptr;
         control = CMSG_NXTHDR(&message, control)) {
        if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        const std::size_t count = (control->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const unsigned char* data = CMSG_DATA(control);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, data + i * sizeof(int), sizeof fd);
            handed.emplace_back(fd);
        }
    }
}

// A command read from standard input: its words and the files handed over with them.
struct Command {
    std::vector<std::string> words;
    std::vector<UniqueFd> handed;
};

// Reads a command's words from standard input, each ended by a NUL, up to
// the end of the input, with the descriptors sent along; nothing when the
// input ends empty (the helper was not needed after all) or too long, or
// more descriptors came than fit. Standard input is /dev/null afterwards, as
// for a helper given its command as arguments.
std::optional<Command> ReadCommand() {
    namespace up = unpack_protocol;
    constexpr std::size_t kMaxCommand = 16u << 20;
    Command command;
    std::string text;
    char buffer[4096];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * up::kMaxHanded)];
    bool truncated = false;
    for (;;) {
        iovec part{buffer, sizeof buffer};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(STDIN_FILENO, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n >= 0) {
            TakeDescriptors(message, command.handed);
            truncated = truncated || (message.msg_flags & MSG_CTRUNC) != 0;
        }
        if (n < 0 || text.size() + static_cast<std::size_t>(n) > kMaxCommand) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (const int null = open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) {
        dup2(null, STDIN_FILENO);
        close(null);
    }
    if (truncated || text.empty() || text.back() != '\0') {
        return std::nullopt;
    }
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        command.words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return command;
}

// A mapped archive that another program cuts short while it is read faults
// at the first page past the cut, as does a read error under the mapping:
// the helper then ends with an Error, as for any archive it cannot read,
// rather than die by the signal. Only async-signal-safe calls here.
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

void EndOnBusError() {
    struct sigaction action {};
    action.sa_handler = OnBusError;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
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
    EndOnBusError();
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
    // One command, then the end: the archive's mapping goes with the process.
    UniqueMapping::LeaveAllToProcessEnd();

    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    HandedFiles handed;
    if (words.size() == 1 && words.front() == up::kWaitForCommand) {
        // Started ahead of need: everything above is done before the command comes.
        std::optional<Command> command = ReadCommand();
        if (!command) {
            return 0;
        }
        words = std::move(command->words);
        handed = HandedFiles(std::move(command->handed));
    } else {
        handed = HandedFiles::Inherited();
    }

    std::string report;
    int status = 0;
#ifdef AUTOUNPACK_TEST_FAULTS
    if (!RunTestFault(words, handed, report, status))
#endif
    {
        status = RunHelperCommand(words, handed, report);
    }
    // One write, so that the caller has the report and the status together.
    report.push_back(up::kReportEnd);
    report.push_back(static_cast<char>('0' + status));
    WriteReport(report);
#ifdef AUTOUNPACK_TEST_FAULTS
    LingerIfAsked();
#endif
    return status;
}
