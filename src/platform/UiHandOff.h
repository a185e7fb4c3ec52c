#pragma once

#include <functional>

namespace platform {

// Steps that other threads hand to the UI thread and wait for. The UI thread
// is whichever thread runs RunPendingSteps(); it is woken through a hook that
// a Qt application binds to its event loop and that a plain loop can drive.
// One mutex guards the queue; every wait is a loop on its condition.

// Called from any thread after a step was queued. Keep it short and non-blocking.
void SetUiWakeHook(std::function<void()> hook);
// Marks the calling thread as the UI thread (the first caller of
// RunPendingSteps becomes it otherwise).
void BindUiThread();
// Runs every step queued so far, in the order queued. Call in the UI thread.
void RunPendingSteps();
// Queues a step for the UI thread and waits until it has run there. In the
// UI thread itself the step runs at once.
void RunInUiThread(const std::function<void()>& step);
// In the UI thread: runs handed-over steps until done() is true. done() is
// evaluated under the queue's lock; whoever makes it true calls WakeUiThread().
void RunStepsUntil(const std::function<bool()>& done);
// Wakes RunStepsUntil so that it looks at its condition again.
void WakeUiThread();
// True in the thread bound as the UI thread.
bool IsUiThread();
// True in the UI thread, and in any thread while none is bound yet (running
// steps makes it the UI thread).
bool CanRunStepsHere();

} // namespace platform
