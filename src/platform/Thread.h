#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// A thread object created without running. Resume starts it the first time
// and lets it go on after a pause; a pause takes effect where the body asks
// for it (AtPassTop). A terminate request also ends a pause. A thread asked to
// terminate before its first start ends without running its body.
class Thread {
public:
    Thread();
    // Asks for termination and waits for the end. A subclass whose body uses
    // its own members must have ended the thread before they go (Terminate,
    // Resume, WaitFor in its destructor or its owner's).
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void Resume();
    void Pause();
    void Terminate();
    // Ends the body's current rest at once, or its next one when it is not
    // resting. Any thread may call it.
    void Wake();
    bool Terminated() const;
    // True before the first start and from a pause request until the next resume.
    bool Paused() const;
    // Waits until the body has returned while the calling (UI) thread keeps
    // running the steps handed to it. Returns at once when never started.
    void WaitFor();
    bool Finished() const;

protected:
    virtual void Execute() = 0;
    // Call at the top of every pass: rests while paused, returns false when
    // termination was requested.
    bool AtPassTop();
    // Sleeps for the given time in one wait, which a wake, a pause request or
    // a terminate request ends at once. True when the rest is over (its time
    // ran out or a wake ended it), false when a pause or terminate request cut
    // it short.
    bool Rest(std::chrono::milliseconds length);
    // Forgets a wake that arrived before the body looked for work.
    void ForgetWake();
    // Runs a step in the UI thread and waits until it has run there.
    void Synchronize(const std::function<void()>& step);

private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable resumed_;
    bool started_ = false;
    bool paused_ = true;
    bool terminated_ = false;
    bool woken_ = false;
    bool finished_ = false;
    std::thread thread_;
};

} // namespace platform
