/*
 * Runs a child process on POSIX: starts it with posix_spawn, reads its report through a pipe under
 * a deadline, and reaps it. StartChild fills a StartedChild; FinishChild drains its output and
 * then either waits for the exit or, once the report has ended, leaves the pid for ReapChild.
 * StopChild kills instead of waiting. A pid of -1 marks a child not started or already collected,
 * and it is set before reaping, so no child is reaped twice.
 */
#include "../ChildProcess.h"

#include "../../UniqueFd.h"
#include "../../UnpackProtocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Output beyond this is read and dropped, so a chatty child never blocks.
constexpr std::size_t kMaxOutput = 64 * 1024;
// How long a helper that has written its report may take to end.
constexpr int kEndingSeconds = 5;

// Not copyable, since each init must be matched by exactly one destroy.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* Get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// The pointers lead into texts, which must stay alive and unchanged until the spawn has returned.
// The closing null ends the list, as argv and envp require.
std::vector<char*> PointerList(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Queues the child's descriptor changes, which run in the order added; the first failure skips the
// rest and is returned. A negative inputFd selects the null device.
int SetUpActions(SpawnActions& actions, int inputFd, int outputFd) {
    int rc = inputFd >= 0 ? posix_spawn_file_actions_adddup2(actions.Get(), inputFd, STDIN_FILENO)
                          : posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO,
                                                             "/dev/null", O_RDONLY, 0);
    if (rc == 0) {
        rc = posix_spawn_file_actions_adddup2(actions.Get(), outputFd, STDOUT_FILENO);
    }
    if (rc == 0) {
        rc = posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, "/dev/null", O_WRONLY,
                                              0);
    }
    if (rc == 0) {
        // Must come last: it closes descriptors from 3 up, where the sources of the dup2 steps
        // normally lie.
        rc = posix_spawn_file_actions_addclosefrom_np(actions.Get(), STDERR_FILENO + 1);
    }
    return rc;
}

// A fresh process group (so the whole group can be killed), no blocked
// signals, and every signal the caller may have caught or ignored at default.
int SetUpAttributes(SpawnAttributes& attributes) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigemptyset(&all);
    for (int signal = 1; signal < 32; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            sigaddset(&all, signal);
        }
    }
    int rc = posix_spawnattr_setflags(
        attributes.Get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0) {
        // Group 0 means a new group numbered like the child's pid, which kill(-pid) relies on.
        rc = posix_spawnattr_setpgroup(attributes.Get(), 0);
    }
    if (rc == 0) {
        rc = posix_spawnattr_setsigmask(attributes.Get(), &none);
    }
    if (rc == 0) {
        rc = posix_spawnattr_setsigdefault(attributes.Get(), &all);
    }
    return rc;
}

// Time left for one poll, capped at a minute so that it fits an int: with 90 s left it gives
// 60000, and the callers look at the clock before they give up.
int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60'000));
}

// Whether output ends with the helper's report end and status.
bool EndsReport(const std::string& output) {
    const std::size_t size = output.size();
    return size >= 2 && output[size - 2] == unpack_protocol::kReportEnd &&
           (output[size - 1] == '0' || output[size - 1] == '1');
}

// Reads until end of file, or with untilReportEnd until the helper's report
// has ended; false when the deadline came first.
bool ReadUntilEnd(int fd, Clock::time_point deadline, std::string& output, bool untilReportEnd) {
    char buffer[4096];
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        int ready = poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            // A poll can also run out at the one-minute cap, or at once when under a millisecond
            // is left, so the clock decides.
            if (Clock::now() >= deadline) {
                return false;
            }
            continue;
        }
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            return true;
        }
        // Room left under the cap: with 65000 bytes gathered, 536 more are kept and the rest of
        // the read is dropped.
        std::size_t room = kMaxOutput - std::min(kMaxOutput, output.size());
        output.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
        // Checked on the gathered text, so a report end split between two reads is still seen. If
        // the cap dropped it, reading goes on to end of file.
        if (untilReportEnd && EndsReport(output)) {
            return true;
        }
    }
}

// Waits on the child's process handle, which becomes readable when it ends,
// so that no pause lies between the end of its output and its exit. Ended or
// TimedOut; Unavailable on a kernel without process handles.
enum class HandleWait { Ended, TimedOut, Unavailable };

HandleWait WaitOnProcessHandle(pid_t pid, Clock::time_point deadline) {
    const UniqueFd handle(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!handle.Valid()) {
        return HandleWait::Unavailable;
    }
    for (;;) {
        pollfd entry{handle.Get(), POLLIN, 0};
        const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready > 0) {
            return HandleWait::Ended;
        }
        if (ready < 0 && errno != EINTR) {
            return HandleWait::Unavailable;
        }
        if (Clock::now() >= deadline) {
            return HandleWait::TimedOut;
        }
    }
}

// Waits for the child to end; false when the deadline came first.
bool WaitUntilEnd(pid_t pid, Clock::time_point deadline, int& status) {
    // Ended leaves the reaping to the waitpid below, which also gives the status. Unavailable
    // falls back on repeating that waitpid, with pauses of 1, 2, 4 ms and so on up to 50.
    if (WaitOnProcessHandle(pid, deadline) == HandleWait::TimedOut) {
        return false;
    }
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return true;
        }
        if (done < 0 && errno != EINTR) {
            status = 0;
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

void KillGroupAndReap(pid_t pid) {
    // The kill comes first, since the waitpid below blocks. The pid is not reaped yet, so its
    // number cannot have passed to another process.
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

bool StartedChild::Started() const {
    return pid >= 0;
}

// The limits are the helper's to set on itself (ResourceLimits.h): a process
// started by posix_spawn has no moment of its own before it runs.
StartedChild StartChild(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment, bool withInput,
                        const ChildLimits& /*limits*/) {
    StartedChild child;
    int pipeFds[2];
    // Close-on-exec from the start keeps both ends out of programs that other threads start
    // meanwhile; a stray write end would hold off end of file.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        child.error = errno;
        return child;
    }
    child.output.Reset(pipeFds[0]);
    // This process's copy closes on return; were it kept open, reading the output would never
    // reach end of file.
    UniqueFd writeEnd(pipeFds[1]);
    UniqueFd childInput;
    if (withInput) {
        int socketFds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socketFds) != 0) {
            child.error = errno;
            return child;
        }
        child.input.Reset(socketFds[0]);
        childInput.Reset(socketFds[1]);
    }

    SpawnActions actions;
    SpawnAttributes attributes;
    int rc = SetUpActions(actions, childInput.Get(), writeEnd.Get());
    if (rc == 0) {
        rc = SetUpAttributes(attributes);
    }
    if (rc == 0) {
        // The helper dies with this process; it checks that it was not orphaned already.
        std::vector<std::string> withParent = environment;
        withParent.push_back(std::string(unpack_protocol::kParentVariable) + "=" +
                             std::to_string(getpid()));
        std::vector<char*> argv = PointerList(arguments);
        std::vector<char*> envp = PointerList(withParent);
        // The error is the return value, not errno.
        rc = posix_spawn(&child.pid, program.c_str(), actions.Get(), attributes.Get(), argv.data(),
                         envp.data());
    }
    if (rc != 0) {
        // A failed spawn leaves the pid unspecified, and Started goes by it.
        child.pid = -1;
        child.error = rc;
        child.output.Reset();
        child.input.Reset();
    }
    return child;
}

ChildOutcome FinishChild(StartedChild& child, unsigned timeLimitSeconds, bool leaveEnding) {
    ChildOutcome outcome;
    if (child.pid < 0) {
        outcome.code = child.error;
        return outcome;
    }
    child.input.Reset();
    // One deadline covers both the reading and the wait for the exit.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeLimitSeconds);
    const bool read = ReadUntilEnd(child.output.Get(), deadline, outcome.output, leaveEnding);
    if (read && leaveEnding && EndsReport(outcome.output)) {
        // Everything is written: its end is left to the caller.
        outcome.end = ChildOutcome::End::Exited;
        // Output "Done", the end mark and '1' give code 1 and the text "Done". The pid stays set,
        // so the caller still owes the child a ReapChild or StopChild.
        outcome.code = outcome.output.back() - '0';
        outcome.output.resize(outcome.output.size() - 2);
        child.output.Reset();
        return outcome;
    }
    const pid_t pid = std::exchange(child.pid, -1);
    int status = 0;
    if (!read || !WaitUntilEnd(pid, deadline, status)) {
        KillGroupAndReap(pid);
        outcome.end = ChildOutcome::End::TimedOut;
        outcome.code = static_cast<int>(timeLimitSeconds);
        return outcome;
    }
    child.output.Reset();
    // The mark and its digit are only stripped here; the code comes from the wait status below.
    if (EndsReport(outcome.output)) {
        outcome.output.resize(outcome.output.size() - 2);
    }
    if (WIFSIGNALED(status)) {
        outcome.end = ChildOutcome::End::Signaled;
        outcome.code = WTERMSIG(status);
    } else {
        outcome.end = ChildOutcome::End::Exited;
        outcome.code = WEXITSTATUS(status);
    }
    return outcome;
}

// WNOWAIT leaves the child to be reaped later. While it runs, waitid returns 0 and si_pid stays 0,
// which is why info starts zeroed. A failing waitid counts as ended, and so does a child that was
// not started.
bool ChildHasEnded(const StartedChild& child) {
    if (child.pid < 0) {
        return true;
    }
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid == child.pid;
}

// Closing the output first keeps a child that still writes from blocking on a full pipe. One that
// FinishChild has already reaped has pid -1 and needs nothing more.
void ReapChild(StartedChild& child) {
    child.input.Reset();
    child.output.Reset();
    if (child.pid < 0) {
        return;
    }
    const pid_t pid = std::exchange(child.pid, -1);
    int status = 0;
    if (!WaitUntilEnd(pid, Clock::now() + std::chrono::seconds(kEndingSeconds), status)) {
        KillGroupAndReap(pid);
    }
}

// A second call finds the pid at -1 and does nothing. The error field is left as it was, and
// RunHelper reads it afterwards.
void StopChild(StartedChild& child) {
    child.input.Reset();
    child.output.Reset();
    if (child.pid >= 0) {
        KillGroupAndReap(std::exchange(child.pid, -1));
    }
}

std::string DescribeAbnormalEnd(int code) {
    // Null for a number that names no signal, hence the fallback text.
    const char* description = sigdescr_np(code);
    return "killed by signal " + std::to_string(code) + " (" +
           (description ? description : "unknown signal") + ")";
}

std::string DescribeStartError(int code) {
    // Fits errno from the pipe or socket call and posix_spawn's return value alike, as both are
    // errno numbers.
    return std::strerror(code);
}
