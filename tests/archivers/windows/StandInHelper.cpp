// A stand-in for the unpack helper, built for Windows where the decoders are
// not: it takes its command as the real helper does (os/CommandChannel.h)
// and answers with what it was handed, so that a module's starting, handing
// over, time limit and crash handling are tried under the real system calls.
// A file "<this program>.fault" beside it holding "crash" or "hang" makes it
// do that instead.

#include "../../../archivers/UnpackProtocol.h"
#include "../../../archivers/os/CommandChannel.h"
#include "../../../archivers/os/HelperProcess.h"
#include "../../../archivers/os/ResourceLimits.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string FaultMode() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::ifstream file(std::filesystem::path(std::wstring(self, length) + L".fault"));
    std::string mode;
    file >> mode;
    return mode;
}

// The handed file's size and first bytes, read through the handle alone.
std::string DescribeHanded(HANDLE file) {
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    char head[4] = {};
    DWORD read = 0;
    OVERLAPPED at{}; // offset 0
    ReadFile(file, head, sizeof head, &read, &at);
    return std::to_string(size.QuadPart) + " bytes, beginning " + std::string(head, read);
}

} // namespace

int main(int argc, char** argv) {
    namespace up = unpack_protocol;
    if (!TieToParent()) {
        return 1;
    }
    PrepareHelperProcess();
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::optional<ReceivedCommand> command;
    if (words.size() == 1 && words.front() == up::kWaitForCommand) {
        command = ReceiveCommand();
        if (!command) {
            return 0;
        }
    } else {
        command = CommandFromArguments(std::move(words));
    }
    const std::string mode = FaultMode();
    if (mode == "crash") {
        *static_cast<volatile int*>(nullptr) = 1;
    }
    if (mode == "hang") {
        Sleep(INFINITE);
    }
    std::string report = "Handed:";
    for (const std::string& word : command->words) {
        report += " " + word;
    }
    report += "\r\n";
    for (const UniqueHandle& file : command->handed) {
        report += DescribeHanded(file.Get()) + "\r\n";
    }
    BOOL inJob = FALSE;
    IsProcessInJob(GetCurrentProcess(), nullptr, &inJob);
    report += std::string("In a job: ") + (inJob ? "yes" : "no") + "\r\n";
    report += "Limits: ";
    report += DescribeResourceLimits();
    report.push_back(up::kReportEnd);
    report.push_back('0');
    WriteToOutput(report);
    return 0;
}
