/*
 * Passes a command to a child process over its standard input, as words that each end in a NUL,
 * together with file handles. SendCommand first duplicates the handles into the child, because the
 * words quote the resulting handle values. ReceiveCommand reads until the pipe closes, splits the
 * text and turns those values into owned handles. The sender has to close its end, since that
 * close marks the end of the message. CommandFromArguments treats handle words the same way in a
 * list it is given.
 */
#include "../CommandChannel.h"

#include "../../UnpackProtocol.h"

#include <windows.h>

#include <charconv>
#include <cstdint>

namespace up = unpack_protocol;

bool SendCommand(StartedChild& child, const std::vector<UniqueHandle>& handed,
                 const CommandWords& words) {
    std::vector<std::string> handedWords;
    for (const UniqueHandle& file : handed) {
        // Read access only, whatever the module's own handle may do.
        HANDLE remote = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), file.Get(), child.process.Get(), &remote,
                             FILE_GENERIC_READ, FALSE, 0)) {
            return false;
        }
        handedWords.push_back(up::kHandleValuePrefix +
                              std::to_string(reinterpret_cast<std::uintptr_t>(remote)));
    }
    std::string message;
    for (const std::string& word : words(handedWords)) {
        // The NUL ends the word for the receiver, so a word must not contain one itself.
        message.append(word).push_back('\0');
    }
    const char* data = message.data();
    std::size_t left = message.size();
    while (left > 0) {
        DWORD written = 0;
        // The cap keeps the size within a DWORD; after a partial write the loop goes on from the
        // first unwritten byte.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 20));
        if (!WriteFile(child.input.Get(), data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        left -= written;
    }
    child.input.Reset();
    return true;
}

namespace {

// The words a handle value names become "fd:<place>", the handle taken into
// handed; false for a word that names no file handle this process holds.
bool TakeHandedWords(std::vector<std::string>& words, std::vector<UniqueHandle>& handed) {
    const std::string_view prefix = up::kHandleValuePrefix;
    for (std::string& word : words) {
        if (!word.starts_with(prefix)) {
            continue;
        }
        std::uintptr_t value = 0;
        const char* end = word.data() + word.size();
        // Trailing characters, such as the x in 12x, leave ptr short of end and fail the word.
        if (std::from_chars(word.data() + prefix.size(), end, value).ptr != end ||
            handed.size() >= up::kMaxHanded) {
            return false;
        }
        UniqueHandle file(reinterpret_cast<HANDLE>(value));
        if (!file.Valid() || GetFileType(file.Get()) != FILE_TYPE_DISK) {
            file.Release(); // not ours to close
            return false;
        }
        // The place is read before the push, so the first handle gets 0 and the second 1.
        word = up::kHandedPrefix + std::to_string(handed.size());
        handed.push_back(std::move(file));
    }
    return true;
}

} // namespace

std::optional<ReceivedCommand> ReceiveCommand() {
    constexpr std::size_t kMaxCommand = 16u << 20;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string text;
    char buffer[4096];
    bool failed = false;
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(input, buffer, sizeof buffer, &n, nullptr)) {
            // A broken pipe is the normal end here: the sender has closed its side.
            failed = GetLastError() != ERROR_BROKEN_PIPE;
            break;
        }
        if (n == 0) {
            break;
        }
        if (text.size() + n > kMaxCommand) {
            failed = true;
            break;
        }
        text.append(buffer, n);
    }
    // Later reads of standard input meet the empty NUL device; the pipe is closed only once that
    // replacement is in place.
    const HANDLE null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE && SetStdHandle(STD_INPUT_HANDLE, null)) {
        CloseHandle(input);
    }
    // A last byte other than NUL means the message broke off inside a word.
    if (failed || text.empty() || text.back() != '\0') {
        return std::nullopt;
    }
    ReceivedCommand command;
    // With a closing NUL assured, find always succeeds: for a, NUL, b, NUL the first word ends at
    // 1 and the next starts at 2.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        command.words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (!TakeHandedWords(command.words, command.handed)) {
        return std::nullopt;
    }
    return command;
}

ReceivedCommand CommandFromArguments(std::vector<std::string> words) {
    ReceivedCommand command;
    command.words = std::move(words);
    // A bad handle word does not fail the call here; the handles taken so far are dropped instead.
    if (!TakeHandedWords(command.words, command.handed)) {
        command.handed.clear();
    }
    return command;
}
