#include "Utils/RunLog.h"

#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
#include "platform/ProgramFiles.h"
#include "platform/SystemPaths.h"

std::string RunLogPathBeside(const std::string& executable) {
    std::string path = executable;
    const std::string::size_type slash = path.rfind('/');
    const std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string::size_type dot = path.rfind('.');
    // Only a dot inside the file name, after its first character, starts an extension.
    if (dot != std::string::npos && dot > nameStart) {
        path.erase(dot);
    }
    return path + ".log";
}

std::string RunLogPath() {
    const std::string executable = platform::ExecutablePath();
    return platform::ProgramFilePath(executable, RunLogPathBeside(executable),
                                     platform::UserFolder::State);
}

std::string RunLogBackupPath() {
    return RunLogPath() + ".bak";
}

void AppendLog(const std::string& text, std::uint32_t limit) {
    if (text.empty()) {
        return;
    }
    const std::string log = RunLogPath();
    const std::string backup = RunLogBackupPath();

    const platform::FileAttributes attributes = platform::GetFileAttributes(log);
    const std::uint64_t size = attributes.valid && !attributes.directory ? attributes.size : 0;
    if (size >= limit) {
        // Results are not looked at: a log that cannot move on keeps growing
        // and rotation is tried again next time.
        platform::MakeWritable(backup);
        platform::DeleteFile(backup);
        platform::MoveFile(log, backup);
    }

    std::string entry;
    entry.reserve(text.size() + 2);
    entry += text;
    entry += "\r\n";
    AppendToRunLog(log, entry);
}

bool AppendToRunLog(const std::string& log, std::string_view data) {
    if (platform::AppendToFile(log, data)) {
        return true;
    }
    // The first entry in the user's state folder makes the folder.
    return platform::MakeParentFolder(log) && platform::AppendToFile(log, data);
}
