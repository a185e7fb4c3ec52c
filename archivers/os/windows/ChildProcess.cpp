/*
 * Starts a child process inside a job object, optionally with an input pipe, and collects its
 * output against a deadline. StartChild returns a StartedChild that owns the process, job and pipe
 * handles; if the start fails it has no process, only the system error. FinishChild closes the
 * input, reads the output and classifies the end. When told to leave the ending, it may return on
 * a complete report with process and job still held, and ReapChild or StopChild then has to
 * release them.
 */
#include "../ChildProcess.h"

#include "../../UnpackProtocol.h"
#include "CommandQuoting.h"
#include "WideText.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwctype>

namespace {

using Clock = std::chrono::steady_clock;

// Output beyond this is read and dropped, so a chatty child never blocks.
constexpr std::size_t kMaxOutput = 64 * 1024;
// How long a helper that has written its report may take to end.
constexpr int kEndingSeconds = 5;
// The exit status of a child the module ended.
constexpr UINT kStoppedStatus = 0xC000013A; // as for Ctrl+C

// Capped at a minute, so a wait that times out does not prove the deadline has passed; callers
// check the clock and wait again. With 90 seconds left the first wait gets 60,000 ms and the next
// about 30,000.
DWORD MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left.count(), 60'000));
}

// A finished report closes with the marker and one digit, 0 or 1. Only the last two characters are
// looked at, so this can be asked after each read.
bool EndsReport(const std::string& output) {
    const std::size_t size = output.size();
    return size >= 2 && output[size - 2] == unpack_protocol::kReportEnd &&
           (output[size - 1] == '0' || output[size - 1] == '1');
}

SECURITY_ATTRIBUTES Inheritable() {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = TRUE;
    return attributes;
}

// A pipe whose reading end (this process's) is overlapped, so that reading
// it can wait for a deadline; anonymous pipes cannot be. The writing end is
// inheritable, for the child alone through the handle list.
bool OutputPipe(UniqueHandle& readEnd, UniqueHandle& writeEnd) {
    // Process id, thread id and a running count keep names apart between concurrent starts.
    static std::atomic<unsigned long> counter{0};
    wchar_t name[96];
    std::swprintf(name, 96, L"\\\\.\\pipe\\autounpack-output-%lu-%lu-%lu", GetCurrentProcessId(),
                  GetCurrentThreadId(), counter.fetch_add(1));
    // Creation fails if a pipe of this name already exists, and only one instance is allowed, so
    // the open below reaches this pipe or fails.
    readEnd.Reset(CreateNamedPipeW(
        name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        64 * 1024, 0, nullptr));
    if (!readEnd.Valid()) {
        return false;
    }
    SECURITY_ATTRIBUTES inherit = Inheritable();
    writeEnd.Reset(CreateFileW(name, GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
    return writeEnd.Valid();
}

UniqueHandle NullDevice(DWORD access) {
    SECURITY_ATTRIBUTES inherit = Inheritable();
    return UniqueHandle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr));
}

// The environment block: the given variables, the parent's process id, and
// SystemRoot, without which parts of the system the C runtime loads fail.
// Sorted without regard to case, as Windows keeps it.
std::wstring EnvironmentBlock(const std::vector<std::string>& environment) {
    std::vector<std::wstring> entries;
    for (const std::string& entry : environment) {
        entries.push_back(WideFromUtf8(entry));
    }
    entries.push_back(WideFromUtf8(std::string(unpack_protocol::kParentVariable) + "=" +
                                   std::to_string(GetCurrentProcessId())));
    wchar_t root[MAX_PATH];
    // A value too long for the buffer returns the size needed, which is at least MAX_PATH; then,
    // as when the variable is unset, the entry is left out.
    const DWORD length = GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        entries.push_back(L"SystemRoot=" + std::wstring(root, length));
    }
    // Folds to upper case, which matters for characters between the two alphabets: "AB" sorts
    // before "A_" here, but would sort after it in lower case.
    const auto lower = [](std::wstring text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
        return text;
    };
    std::sort(entries.begin(), entries.end(),
              [&](const std::wstring& a, const std::wstring& b) { return lower(a) < lower(b); });
    // Each entry ends in a NUL and one more closes the block: A=1, NUL, B=2, NUL, NUL.
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block.append(entry).push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

// A job of the child's own: closing it (the module's process ending, or the
// module stopping the child) ends the child; an unhandled exception ends it
// at once with no error dialog; memory and processor time are limited as the
// POSIX helper limits its own.
UniqueHandle ChildJob(const ChildLimits& limits) {
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.Valid()) {
        return job;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION information{};
    DWORD flags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (limits.memoryBytes != 0) {
        flags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        information.ProcessMemoryLimit = static_cast<SIZE_T>(limits.memoryBytes);
    }
    // The limit is counted in units of 100 nanoseconds, so 60 seconds become 600,000,000. Zero
    // means no limit, as for memory.
    if (limits.processorSeconds != 0) {
        flags |= JOB_OBJECT_LIMIT_PROCESS_TIME;
        information.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart =
            static_cast<LONGLONG>(limits.processorSeconds) * 10'000'000;
    }
    information.BasicLimitInformation.LimitFlags = flags;
    if (!SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &information,
                                 sizeof information)) {
        // A job that did not accept its limits is not handed out; the caller sees an invalid
        // handle and gives up the start.
        job.Reset();
    }
    return job;
}

// Reads until end of file, or with untilReportEnd until the helper's report
// has ended; false when the deadline came first.
bool ReadUntilEnd(HANDLE pipe, Clock::time_point deadline, std::string& output,
                  bool untilReportEnd) {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.Valid()) {
        return true;
    }
    char buffer[4096];
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event.Get();
        DWORD n = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &n, &overlapped)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                return true; // ERROR_BROKEN_PIPE: every writer has gone
            }
            for (;;) {
                if (WaitForSingleObject(event.Get(), MillisecondsLeft(deadline)) == WAIT_OBJECT_0) {
                    break;
                }
                if (Clock::now() >= deadline) {
                    // The pending read still refers to buffer and overlapped on this stack, so
                    // after cancelling it the function must wait for the read to settle before it
                    // returns.
                    CancelIoEx(pipe, &overlapped);
                    GetOverlappedResult(pipe, &overlapped, &n, TRUE);
                    return false;
                }
            }
            if (!GetOverlappedResult(pipe, &overlapped, &n, FALSE)) {
                return true;
            }
        }
        // With 65,000 bytes held and 4,096 read, room is 536 and the other 3,560 are dropped.
        std::size_t room = kMaxOutput - std::min(kMaxOutput, output.size());
        output.append(buffer, std::min<std::size_t>(room, n));
        if (untilReportEnd && EndsReport(output)) {
            return true;
        }
    }
}

// Waits at least once, even with the deadline behind it, so a process that has already ended
// counts as ended.
bool WaitUntilEnd(HANDLE process, Clock::time_point deadline) {
    for (;;) {
        if (WaitForSingleObject(process, MillisecondsLeft(deadline)) == WAIT_OBJECT_0) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
    }
}

// Termination only begins with the call, hence the wait, at most ten seconds, before the handles
// go. Ending the job also reaches processes the child started in it.
void EndJobAndWait(StartedChild& child) {
    TerminateJobObject(child.job.Get(), kStoppedStatus);
    WaitForSingleObject(child.process.Get(), 10'000);
    child.process.Reset();
    child.job.Reset();
}

} // namespace

bool StartedChild::Started() const {
    return process.Valid();
}

StartedChild StartChild(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment, bool withInput,
                        const ChildLimits& limits) {
    StartedChild child;
    // Takes the error as an argument so that it is read before the resets below, which could
    // change the last error. Without its process handle the returned child reports Started() as
    // false.
    const auto failed = [&child](DWORD error) {
        child.error = static_cast<int>(error);
        child.output.Reset();
        child.input.Reset();
        child.process.Reset();
        child.job.Reset();
        return std::move(child);
    };
    // The child's ends of the pipes belong to this function and go when it returns. If this
    // process kept the writing end, ReadUntilEnd would never see the pipe break after the child
    // ended.
    UniqueHandle childOutput;
    if (!OutputPipe(child.output, childOutput)) {
        return failed(GetLastError());
    }
    UniqueHandle childInput;
    if (withInput) {
        // Both ends start out not inheritable and only the reading end is switched below. A child
        // holding the writing end as well would never meet the end of its own input.
        SECURITY_ATTRIBUTES attributes{};
        attributes.nLength = sizeof attributes;
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &attributes, 0)) {
            return failed(GetLastError());
        }
        childInput.Reset(readEnd);
        child.input.Reset(writeEnd);
        if (!SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            return failed(GetLastError());
        }
    } else {
        childInput = NullDevice(GENERIC_READ);
    }
    UniqueHandle childError = NullDevice(GENERIC_WRITE);
    if (!childInput.Valid() || !childError.Valid()) {
        return failed(GetLastError());
    }

    // Only these three reach the child, whatever else is inheritable.
    HANDLE inherited[] = {childInput.Get(), childOutput.Get(), childError.Get()};
    SIZE_T listSize = 0;
    // Expected to fail: this first call only stores the size needed in listSize.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> listMemory(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) {
        return failed(GetLastError());
    }
    // Takes the list down on each later return. Declared after listMemory, it is destroyed before
    // the memory the list lives in.
    struct ListEnd {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListEnd() { DeleteProcThreadAttributeList(list); }
    } listEnd{list};
    // The list stores a pointer to inherited rather than a copy, so the array has to stay alive
    // until the process is created.
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
        return failed(GetLastError());
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childInput.Get();
    startup.StartupInfo.hStdOutput = childOutput.Get();
    startup.StartupInfo.hStdError = childError.Get();
    startup.lpAttributeList = list;

    // Made before the process, so a failure here leaves no process to clean up.
    child.job = ChildJob(limits);
    if (!child.job.Valid()) {
        return failed(GetLastError());
    }
    const std::wstring path = WidePath(program);
    // Not const, because CreateProcessW may write into the command line it is given.
    std::wstring commandLine = QuotedCommandLine(arguments);
    std::wstring block = EnvironmentBlock(environment);
    PROCESS_INFORMATION started{};
    // Suspended until it is in its job, so that nothing it does escapes the job.
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                            EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW,
                        block.data(), nullptr, &startup.StartupInfo, &started)) {
        return failed(GetLastError());
    }
    child.process.Reset(started.hProcess);
    UniqueHandle thread(started.hThread);
    if (!AssignProcessToJobObject(child.job.Get(), child.process.Get())) {
        const DWORD error = GetLastError();
        // The process is not in the job yet, so ending the job would not reach it; it is ended
        // directly, still suspended.
        TerminateProcess(child.process.Get(), kStoppedStatus);
        WaitForSingleObject(child.process.Get(), 10'000);
        return failed(error);
    }
    if (ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
        const DWORD error = GetLastError();
        EndJobAndWait(child);
        return failed(error);
    }
    return child;
}

// The meaning of code depends on end: an exit status or report digit for Exited, the exception
// status for Signaled, the limit in seconds for TimedOut. For a child that never started it is the
// start error.
ChildOutcome FinishChild(StartedChild& child, unsigned timeLimitSeconds, bool leaveEnding) {
    ChildOutcome outcome;
    if (!child.Started()) {
        outcome.code = child.error;
        return outcome;
    }
    // Comes before the reading: a child that reads its input to the end would otherwise wait for
    // more while this side waits for its output.
    child.input.Reset();
    // One deadline covers both reading the output and waiting for the process, so the two together
    // keep to the limit.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeLimitSeconds);
    const bool read = ReadUntilEnd(child.output.Get(), deadline, outcome.output, leaveEnding);
    if (read && leaveEnding && EndsReport(outcome.output)) {
        // Everything is written: its end is left to the caller.
        outcome.end = ChildOutcome::End::Exited;
        // The digit stands in for the exit status, which does not exist yet: a final '1' gives
        // code 1. Marker and digit are then cut from the output.
        outcome.code = outcome.output.back() - '0';
        outcome.output.resize(outcome.output.size() - 2);
        child.output.Reset();
        return outcome;
    }
    // Also reached when the output has closed but the process runs on past the deadline.
    if (!read || !WaitUntilEnd(child.process.Get(), deadline)) {
        child.output.Reset();
        EndJobAndWait(child);
        outcome.end = ChildOutcome::End::TimedOut;
        outcome.code = static_cast<int>(timeLimitSeconds);
        return outcome;
    }
    child.output.Reset();
    DWORD status = 0;
    // Has to be asked before the process handle is released below.
    GetExitCodeProcess(child.process.Get(), &status);
    child.process.Reset();
    child.job.Reset();
    // Here the marker and digit are only cut off; the code comes from the real exit status.
    if (EndsReport(outcome.output)) {
        outcome.output.resize(outcome.output.size() - 2);
    }
    // An exception's status (an NTSTATUS of severity error) is how a crash shows.
    if ((status & 0xC0000000u) == 0xC0000000u) {
        // 0xC0000005 has both top bits set and lands here, while an ordinary status such as 1 does
        // not.
        outcome.end = ChildOutcome::End::Signaled;
        outcome.code = static_cast<int>(status);
    } else {
        outcome.end = ChildOutcome::End::Exited;
        outcome.code = static_cast<int>(status);
    }
    return outcome;
}

// A wait of zero only polls: nothing is released, and a child that never started counts as ended.
bool ChildHasEnded(const StartedChild& child) {
    return !child.Started() || WaitForSingleObject(child.process.Get(), 0) == WAIT_OBJECT_0;
}

// Meant for a child whose report is complete. It gets kEndingSeconds to end by itself and is then
// ended through its job; either way no handles are left.
void ReapChild(StartedChild& child) {
    child.input.Reset();
    child.output.Reset();
    if (!child.Started()) {
        return;
    }
    if (WaitUntilEnd(child.process.Get(), Clock::now() + std::chrono::seconds(kEndingSeconds))) {
        child.process.Reset();
        child.job.Reset();
    } else {
        EndJobAndWait(child);
    }
}

// Gives no time to finish. For a child that never started or was already reaped, only the pipe
// handles are released.
void StopChild(StartedChild& child) {
    child.input.Reset();
    child.output.Reset();
    if (child.Started()) {
        EndJobAndWait(child);
    }
}

std::string DescribeAbnormalEnd(int code) {
    // Undoes the conversion to int in FinishChild: 0xC0000005 was stored as -1073741819 and
    // becomes 0xC0000005 again, so it matches the cases below.
    const auto status = static_cast<unsigned long>(static_cast<unsigned int>(code));
    const char* what = "an exception";
    switch (status) {
    case 0xC0000005:
        what = "access violation";
        break;
    case 0xC00000FD:
        what = "stack overflow";
        break;
    case 0xC0000409:
        what = "stack buffer overrun or fail-fast";
        break;
    case 0xC000001D:
        what = "illegal instruction";
        break;
    case 0xC0000094:
        what = "integer division by zero";
        break;
    case 0xC0000017:
    case 0xC000012D:
        what = "out of memory";
        break;
    case kStoppedStatus:
        what = "stopped";
        break;
    // Other statuses keep the general wording; the hexadecimal value in the text still tells them
    // apart.
    default:
        break;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", status);
    return std::string("stopped by exception ") + hex + " (" + what + ")";
}

std::string DescribeStartError(int code) {
    return SystemErrorText(static_cast<unsigned long>(code));
}
