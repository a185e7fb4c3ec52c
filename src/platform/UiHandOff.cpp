/*
 * Lets other threads run a step in the UI thread and block until it is done. RunInUiThread queues
 * a pointer to a record on its own stack, wakes the UI side through uiAttention and the hook, then
 * sleeps on stepDone. RunPendingSteps takes the queue over, and RunOne runs each step and reports
 * its end or its exception. Steps and the hook run without queueMutex held, so they can take it
 * themselves.
 */
#include "platform/UiHandOff.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace platform {

namespace {

struct PendingStep {
    const std::function<void()>* step;
    bool done = false;
    std::exception_ptr failure;
};

// Everything below is guarded by queueMutex.
std::mutex queueMutex;
std::condition_variable stepDone;    // waited on by threads that handed a step over
std::condition_variable uiAttention; // waited on by RunStepsUntil
std::deque<PendingStep*> queue;
std::function<void()> wakeHook;
std::thread::id uiThread;
bool uiThreadBound = false;

void BindIfUnbound() {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (!uiThreadBound) {
        uiThread = std::this_thread::get_id();
        uiThreadBound = true;
    }
}

void RunOne(PendingStep& pending) {
    // A step's exception is kept for the waiting thread to rethrow, so it neither unwinds the UI
    // loop nor skips the rest of the batch.
    try {
        (*pending.step)();
    } catch (...) {
        pending.failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(queueMutex);
    // The last touch of pending: once the lock is released, the waiting thread may return and its
    // record is gone.
    pending.done = true;
    stepDone.notify_all();
}

} // namespace

void SetUiWakeHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(queueMutex);
    wakeHook = std::move(hook);
}

void BindUiThread() {
    std::lock_guard<std::mutex> lock(queueMutex);
    uiThread = std::this_thread::get_id();
    uiThreadBound = true;
}

bool IsUiThread() {
    std::lock_guard<std::mutex> lock(queueMutex);
    return uiThreadBound && uiThread == std::this_thread::get_id();
}

bool CanRunStepsHere() {
    std::lock_guard<std::mutex> lock(queueMutex);
    return !uiThreadBound || uiThread == std::this_thread::get_id();
}

void RunPendingSteps() {
    BindIfUnbound();
    std::deque<PendingStep*> batch;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        // Swapping empties the queue in one go; a step queued while the batch runs waits for the
        // next call.
        batch.swap(queue);
    }
    for (PendingStep* pending : batch) {
        RunOne(*pending);
    }
}

void RunInUiThread(const std::function<void()>& step) {
    if (IsUiThread()) {
        step();
        return;
    }
    PendingStep pending{&step, false, nullptr};
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.push_back(&pending);
        hook = wakeHook;
        uiAttention.notify_all();
    }
    if (hook) {
        hook();
    }
    std::unique_lock<std::mutex> lock(queueMutex);
    stepDone.wait(lock, [&] { return pending.done; });
    if (pending.failure) {
        std::rethrow_exception(pending.failure);
    }
}

void RunStepsUntil(const std::function<bool()>& done) {
    for (;;) {
        RunPendingSteps();
        std::unique_lock<std::mutex> lock(queueMutex);
        uiAttention.wait(lock, [&] { return !queue.empty() || done(); });
        // An empty queue here means done() was true. When steps are queued as well, another pass
        // serves them first, so their threads are not left waiting.
        if (queue.empty()) {
            return;
        }
    }
}

void WakeUiThread() {
    std::lock_guard<std::mutex> lock(queueMutex);
    uiAttention.notify_all();
}

} // namespace platform
