/*
 * Builds the command line's messages for people and writes them to standard error, so standard
 * output stays free for the state lines. Folder and log paths pass through EscapedText here before
 * they enter a message.
 */
#include "cli/CliMessages.h"

#include "Utils/RunLog.h"
#include "cli/StateLine.h"
#include "platform/FileOperations.h"
#include "platform/FolderAccess.h"

#include <cstdio>

void PrintMessage(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", kCliProgram, text.c_str());
}

std::string KindsText(const TWatchSettings& settings) {
    std::string text;
    // The separator goes in only once the text holds a name, so Zip and Cab without Lzh give
    // ".zip, .cab".
    for (const auto& [name, selected] :
         {std::pair{".zip", settings.Zip}, {".lzh", settings.Lzh}, {".cab", settings.Cab}}) {
        if (selected) {
            text += text.empty() ? name : std::string(", ") + name;
        }
    }
    return text.empty() ? "no kind of archive" : text;
}

std::string FolderProblem(const std::string& folder, const platform::FolderAccess& access) {
    const std::string name = EscapedText(folder);
    switch (access.kind) {
    case platform::FolderAccess::Kind::Readable:
        return {};
    case platform::FolderAccess::Kind::Missing:
        return "folder does not exist: " + name;
    case platform::FolderAccess::Kind::NotAFolder:
        return name + " is not a folder";
    case platform::FolderAccess::Kind::Unreadable:
        return "cannot read the folder " + name + ": " + access.reason;
    }
    return {};
}

void WarnIfLogCannotBeWritten() {
    // Appending nothing opens the log as a report would, and creates it.
    const std::string log = RunLogPath();
    if (!AppendToRunLog(log, "")) {
        // LastErrorText() tells the calling thread's latest recorded error, so no call that
        // records another may come between the failed append and this line.
        PrintMessage("cannot write the run log " + EscapedText(log) + ": " +
                     platform::LastErrorText() +
                     "; the archivers' reports are lost, only the reason on each failed "
                     "line remains");
    }
}
