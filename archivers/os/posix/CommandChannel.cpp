/*
 * Carries a command, a list of words plus open descriptors, from a program to the helper it
 * started, over a socket that is the helper's standard input. SendCommand writes each word with a
 * closing NUL, attaches the descriptors to the first bytes and then releases the socket, because
 * ReceiveCommand reads to the end of input before it splits the words again. CommandFromArguments
 * builds the same ReceivedCommand from words given directly and descriptors the process already
 * has open.
 */
#include "../CommandChannel.h"

#include "../../UnpackProtocol.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace up = unpack_protocol;

bool SendCommand(StartedChild& child, const std::vector<UniqueHandle>& handed,
                 const CommandWords& words) {
    // Word i stands for handed[i]: the prefix followed by 0, 1 and so on. TakeDescriptors appends
    // in the order sent, so the same numbers index the receiver's list.
    std::vector<std::string> handedWords;
    for (std::size_t i = 0; i < handed.size(); ++i) {
        handedWords.push_back(up::kHandedPrefix + std::to_string(i));
    }
    std::string message;
    for (const std::string& word : words(handedWords)) {
        message.append(word).push_back('\0');
    }
    std::vector<char> control(handed.empty() ? 0 : CMSG_SPACE(sizeof(int) * handed.size()));
    const char* data = message.data();
    std::size_t left = message.size();
    while (left > 0) {
        iovec part{const_cast<char*>(data), left};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        if (!control.empty()) {
            header.msg_control = control.data();
            header.msg_controllen = control.size();
            cmsghdr* rights = CMSG_FIRSTHDR(&header);
            rights->cmsg_level = SOL_SOCKET;
            rights->cmsg_type = SCM_RIGHTS;
            rights->cmsg_len = CMSG_LEN(sizeof(int) * handed.size());
            for (std::size_t i = 0; i < handed.size(); ++i) {
                const int fd = handed[i].Get();
                std::memcpy(CMSG_DATA(rights) + i * sizeof(int), &fd, sizeof fd);
            }
        }
        // A helper that died meanwhile must not raise SIGPIPE in the caller.
        const ssize_t sent = sendmsg(child.input.Get(), &header, MSG_NOSIGNAL);
        // Nothing was sent and control is still filled, so the repeated call carries the
        // descriptors again.
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        control.clear(); // they went with the first bytes
        data += sent;
        left -= static_cast<std::size_t>(sent);
    }
    child.input.Reset();
    return true;
}

namespace {

// The descriptors a message carried with it, taken into the process.
void TakeDescriptors(msghdr& message, std::vector<UniqueHandle>& handed) {
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control != nullptr;
         control = CMSG_NXTHDR(&message, control)) {
        if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        // What follows the header is the payload: with 4-byte ints, three descriptors make 12
        // bytes, so count is 3.
        const std::size_t count = (control->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const unsigned char* data = CMSG_DATA(control);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, data + i * sizeof(int), sizeof fd);
            handed.emplace_back(fd);
        }
    }
}

} // namespace

std::optional<ReceivedCommand> ReceiveCommand() {
    constexpr std::size_t kMaxCommand = 16u << 20;
    ReceivedCommand command;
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
        // Descriptors are taken before the size check, so those of a refused command have an owner
        // too and do not linger as bare numbers.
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
    // From here on, reads of standard input meet end of file instead of the command socket.
    if (const int null = open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) {
        dup2(null, STDIN_FILENO);
        close(null);
    }
    // Truncated control data means descriptors were lost, and a missing final NUL means the last
    // word was cut short.
    if (truncated || text.empty() || text.back() != '\0') {
        return std::nullopt;
    }
    // The final NUL checked above lets find succeed on each round. For "x", NUL, "y", NUL the
    // starts are 0, 2 and 4, where the loop stops; two NULs in a row yield an empty word.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        command.words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return command;
}

ReceivedCommand CommandFromArguments(std::vector<std::string> words) {
    ReceivedCommand command;
    command.words = std::move(words);
    // Setting close-on-exec doubles as the test for an open descriptor: the first closed number
    // ends the run, so inherited descriptors must be numbered without gaps.
    for (int fd = up::kFirstInheritedFd;
         command.handed.size() < up::kMaxHanded && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; ++fd) {
        command.handed.emplace_back(fd);
    }
    return command;
}
