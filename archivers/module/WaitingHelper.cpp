#include "WaitingHelper.h"

#include "../UnpackProtocol.h"

#include <cerrno>
#include <optional>
#include <sys/socket.h>
#include <utility>

namespace {

namespace up = unpack_protocol;

// A helper started with a program and environment, waiting for its command.
struct Waiting {
    std::string program;
    std::vector<std::string> environment;
    StartedChild child;
};

// The helper waiting for this thread's next command. A helper dies with the
// thread that started it, so each thread keeps its own, stopped and reaped
// when the thread ends; until then the module stays mapped, whenever the
// caller releases it.
class WaitingSlot {
public:
    WaitingSlot() = default;
    WaitingSlot(const WaitingSlot&) = delete;
    WaitingSlot& operator=(const WaitingSlot&) = delete;
    ~WaitingSlot() {
        if (waiting_) {
            StopChild(waiting_->child);
        }
    }

    // The waiting helper when it was started as asked and is still there.
    // One started otherwise (the environment has changed since) or ended
    // meanwhile is stopped.
    std::optional<Waiting> Take(const std::string& program,
                                const std::vector<std::string>& environment) {
        std::optional<Waiting> taken;
        taken.swap(waiting_);
        if (taken && (taken->program != program || taken->environment != environment ||
                      ChildHasEnded(taken->child))) {
            StopChild(taken->child);
            taken.reset();
        }
        return taken;
    }

    void Keep(Waiting waiting) {
        if (waiting_) {
            StopChild(waiting_->child);
        }
        waiting_ = std::move(waiting);
    }

    // Whether this thread has called before: a thread that runs one command
    // only (a single unpack) has no use for a helper started ahead.
    bool CalledBefore() { return std::exchange(called_, true); }

private:
    std::optional<Waiting> waiting_;
    bool called_ = false;
};

thread_local WaitingSlot slot;

Waiting StartWaiting(const std::string& program, const std::vector<std::string>& environment) {
    return {program, environment,
            StartChild(program, {program, up::kWaitForCommand}, environment, true)};
}

// The words, each ended by a NUL, then the end of the input.
bool SendCommand(StartedChild& child, const std::vector<std::string>& words) {
    std::string message;
    for (const std::string& word : words) {
        message.append(word).push_back('\0');
    }
    const char* data = message.data();
    std::size_t left = message.size();
    while (left > 0) {
        // A helper that died meanwhile must not raise SIGPIPE in the caller.
        const ssize_t sent = send(child.input.Get(), data, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        left -= static_cast<std::size_t>(sent);
    }
    child.input.Reset();
    return true;
}

} // namespace

ChildOutcome RunHelper(const std::string& program, const std::vector<std::string>& words,
                       const std::vector<std::string>& environment, unsigned timeLimitSeconds) {
    const bool calledBefore = slot.CalledBefore();
    std::optional<Waiting> helper = slot.Take(program, environment);
    if (!helper) {
        helper = StartWaiting(program, environment);
    }
    if (helper->child.pid < 0 || !SendCommand(helper->child, words)) {
        // Started the plain way, whatever kept the waiting one from taking its command.
        StopChild(helper->child);
        std::vector<std::string> arguments{program};
        arguments.insert(arguments.end(), words.begin(), words.end());
        return RunChild(program, arguments, environment, timeLimitSeconds);
    }
    if (calledBefore) {
        Waiting next = StartWaiting(program, environment);
        if (next.child.pid >= 0) {
            slot.Keep(std::move(next));
        }
    }
    return FinishChild(helper->child, timeLimitSeconds);
}
