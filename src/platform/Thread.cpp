#include "platform/Thread.h"

#include "platform/UiHandOff.h"

namespace platform {

Thread::Thread() = default;

Thread::~Thread() {
    Terminate();
    Resume();
    WaitFor();
}

void Thread::Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
    if (!started_) {
        started_ = true;
        thread_ = std::thread(&Thread::Run, this);
    }
    resumed_.notify_all();
}

void Thread::Pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = true;
    // A resting body goes to the top of its pass and pauses there.
    resumed_.notify_all();
}

void Thread::Terminate() {
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_ = true;
    resumed_.notify_all();
}

void Thread::Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    resumed_.notify_all();
}

bool Thread::Terminated() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return terminated_;
}

bool Thread::Paused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

bool Thread::Finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

void Thread::WaitFor() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Never started, or asked by the body itself, which cannot wait for its own end.
        if (!started_ || std::this_thread::get_id() == thread_.get_id()) {
            return;
        }
    }
    // Only the UI thread can serve the steps the body may still hand over.
    if (CanRunStepsHere()) {
        RunStepsUntil([this] { return Finished(); });
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool Thread::AtPassTop() {
    std::unique_lock<std::mutex> lock(mutex_);
    resumed_.wait(lock, [this] { return !paused_ || terminated_; });
    return !terminated_;
}

bool Thread::Rest(std::chrono::milliseconds length) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool cut =
        resumed_.wait_for(lock, length, [this] { return woken_ || paused_ || terminated_; });
    if (!cut || woken_) {
        woken_ = false;
        return true;
    }
    return false;
}

void Thread::ForgetWake() {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = false;
}

void Thread::Synchronize(const std::function<void()>& step) {
    RunInUiThread(step);
}

void Thread::Run() {
    if (!Terminated()) {
        // An escaping error ends this thread, never the program.
        try {
            Execute();
        } catch (...) {
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    WakeUiThread();
}

} // namespace platform
