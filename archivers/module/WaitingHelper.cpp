#include "WaitingHelper.h"

#include "../UnpackProtocol.h"
#include "os/CommandChannel.h"
#include "os/OwnModule.h"

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

namespace up = unpack_protocol;

// A helper started with a program and environment, waiting for its command.
struct Waiting {
    std::string program;
    std::vector<std::string> environment;
    StartedChild child;
};

// Where the system sets them on the child (Windows), the limits a POSIX
// helper sets on itself: 2 GiB of memory, and processor time for its whole
// wall-clock limit on each of the threads it may decode on.
ChildLimits HelperLimits(const std::vector<std::string>& environment) {
    unsigned long long seconds = up::kDefaultTimeLimit;
    const std::string prefix = std::string(up::kTimeLimitVariable) + "=";
    for (const std::string& entry : environment) {
        if (entry.starts_with(prefix)) {
            const char* begin = entry.data() + prefix.size();
            const char* end = entry.data() + entry.size();
            unsigned long long value = 0;
            if (std::from_chars(begin, end, value).ptr == end && begin != end) {
                seconds = value;
            }
        }
    }
    constexpr unsigned long long kMaxDecodeThreads = 8;
    return {2ull << 30, seconds * kMaxDecodeThreads};
}

Waiting StartWaiting(const std::string& program, const std::vector<std::string>& environment) {
    return {program, environment,
            StartChild(program, {program, up::kWaitForCommand}, environment, true,
                       HelperLimits(environment))};
}

// The helper waiting for this thread's next command, started by a thread of
// its own: starting a process holds its starter until the program is loaded,
// and the calling thread has the current helper to wait for meanwhile. A
// helper dies with the thread that started it, so each calling thread has
// its own starter, which ends with it, its waiting helper stopped and
// reaped; until then the module stays mapped, whenever the caller releases it.
class WaitingSlot {
public:
    WaitingSlot() = default;
    WaitingSlot(const WaitingSlot&) = delete;
    WaitingSlot& operator=(const WaitingSlot&) = delete;
    ~WaitingSlot() {
        if (ProcessIsEnding()) {
            // The starter is gone with every other thread, and the helpers'
            // jobs end with the process.
            if (starter_.joinable()) {
                starter_.detach();
            }
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        if (starter_.joinable()) {
            starter_.join();
        }
        if (waiting_) {
            StopChild(waiting_->child);
        }
        for (StartedChild& child : toReap_) {
            ReapChild(child);
        }
    }

    // The waiting helper when it was started as asked and is still there.
    // One started otherwise (the environment has changed since) or ended
    // meanwhile is stopped. A start under way is waited for.
    std::optional<Waiting> Take(const std::string& program,
                                const std::vector<std::string>& environment) {
        std::optional<Waiting> taken;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !wanted_ && !starting_; });
            taken.swap(waiting_);
        }
        if (taken && (taken->program != program || taken->environment != environment ||
                      ChildHasEnded(taken->child))) {
            StopChild(taken->child);
            taken.reset();
        }
        return taken;
    }

    // Has a helper started to wait for the next command, once the last one,
    // which has reported and is ending, is reaped.
    void StartAhead(const std::string& program, const std::vector<std::string>& environment,
                    StartedChild ending) {
        HandToStarter(std::move(ending), std::make_pair(program, environment));
    }

    // Has a helper that has reported, and is ending, reaped off the caller's path.
    void ReapLater(StartedChild ending) {
        if (ending.Started()) {
            HandToStarter(std::move(ending), std::nullopt);
        }
    }

    // Whether this thread has called before: a thread that runs one command
    // only (a single unpack) has no use for a helper started ahead.
    bool CalledBefore() { return std::exchange(called_, true); }

private:
    using Wanted = std::pair<std::string, std::vector<std::string>>; // program, environment

    void HandToStarter(StartedChild ending, std::optional<Wanted> wanted) {
        {
            const std::lock_guard lock(mutex_);
            toReap_.push_back(std::move(ending));
            if (wanted) {
                wanted_ = std::move(wanted);
            }
            if (!starter_.joinable()) {
                KeepModuleLoaded();
                starter_ = std::thread([this] { RunStarter(); });
            }
        }
        changed_.notify_all();
    }

    void RunStarter() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return ending_ || wanted_ || !toReap_.empty(); });
            if (ending_) {
                return;
            }
            const auto wanted = std::exchange(wanted_, std::nullopt);
            std::optional<Waiting> replaced;
            if (wanted) {
                starting_ = true;
                replaced.swap(waiting_);
            }
            std::vector<StartedChild> ending = std::exchange(toReap_, {});
            lock.unlock();
            if (replaced) {
                StopChild(replaced->child);
            }
            for (StartedChild& child : ending) {
                ReapChild(child);
            }
            if (!wanted) {
                lock.lock();
                continue;
            }
            Waiting started = StartWaiting(wanted->first, wanted->second);
            lock.lock();
            if (started.child.Started()) {
                waiting_ = std::move(started);
            }
            starting_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread starter_;
    std::optional<Wanted> wanted_;
    bool starting_ = false;
    bool ending_ = false;
    std::optional<Waiting> waiting_;
    std::vector<StartedChild> toReap_; // helpers that have reported, ending
    bool called_ = false;
};

thread_local WaitingSlot slot;

} // namespace

ChildOutcome RunHelper(const std::string& program, const CommandWords& words,
                       const std::vector<UniqueHandle>& handed,
                       const std::vector<std::string>& environment, unsigned timeLimitSeconds) {
    const bool calledBefore = slot.CalledBefore();
    std::optional<Waiting> helper = slot.Take(program, environment);
    if (!helper) {
        helper = StartWaiting(program, environment);
    }
    if (!helper->child.Started()) {
        return FinishChild(helper->child, timeLimitSeconds); // why it could not be started
    }
    if (!SendCommand(helper->child, handed, words)) {
        // Started afresh, whatever kept the waiting one from taking its command.
        StopChild(helper->child);
        helper = StartWaiting(program, environment);
        if (!helper->child.Started() || !SendCommand(helper->child, handed, words)) {
            StopChild(helper->child);
            ChildOutcome outcome;
            outcome.code = helper->child.error != 0 ? helper->child.error : EPIPE;
            return outcome;
        }
    }
    // Taken as soon as its report has ended: a process's end (its memory
    // given back) took a quarter of a small archive's time in the helper,
    // with nothing more to come of it. It is reaped on the module's thread,
    // which then starts the next one: once this one has reported, so that
    // the two never share the processors and the start falls in the caller's
    // own work after a command (placing the files, the window's pauses)
    // rather than in the decoding it would slow. A thread's first command
    // starts none ahead: it may be its only one (a single unpack).
    ChildOutcome outcome = FinishChild(helper->child, timeLimitSeconds, true);
    if (calledBefore) {
        slot.StartAhead(program, environment, std::move(helper->child));
    } else {
        slot.ReapLater(std::move(helper->child));
    }
    return outcome;
}
