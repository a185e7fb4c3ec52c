#pragma once

#include "ChildProcess.h"
#include "UniqueHandle.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// How a command reaches a helper started ahead of need: its words, each
// ended by a NUL, on the helper's standard input, and with them the open
// files it is to read. On POSIX the files ride on the words' first bytes
// (SCM_RIGHTS) and the word for one is "fd:<its place among them>"; on
// Windows each is duplicated into the helper and the word for it is
// "handle:<its value there>".

// The command's words, given the words that name the handed files.
using CommandWords = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

// Module side: hands the files to the started child, sends it the words and
// ends its input. False when the child did not take them.
bool SendCommand(StartedChild& child, const std::vector<UniqueHandle>& handed,
                 const CommandWords& words);

// A command as the helper has it: its words, where each word naming a
// handed file is "fd:<place in handed>" on every platform.
struct ReceivedCommand {
    std::vector<std::string> words;
    std::vector<UniqueHandle> handed;
};

// Helper side: reads a command from standard input up to its end, which is
// the null device afterwards. Nothing when the input ends empty (the helper
// was not needed after all), is too long or is malformed.
std::optional<ReceivedCommand> ReceiveCommand();

// Helper side, for a command given as arguments: the files handed over by
// inheritance (POSIX: descriptors from 3 on; Windows: the handles its words name).
ReceivedCommand CommandFromArguments(std::vector<std::string> words);
