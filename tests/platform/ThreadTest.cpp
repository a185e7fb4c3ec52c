/*
 * Drives the worker thread class and its hand-off of steps to the UI thread, with the test's own
 * thread playing the UI thread. A worker passes a step to Synchronize, and the step runs when the
 * test's thread is inside WaitFor, RunStepsUntil or RunPendingSteps. Pause, resume, terminate and
 * wake requests are sent at chosen moments, and the tests check which steps ran, in what order,
 * and that each wait ends. Variables touched only inside steps need no lock, since the steps share
 * one thread.
 */
#include "platform/Thread.h"
#include "platform/UiHandOff.h"

#include "Watchdog.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

// A thread whose body the test writes.
class ScriptedThread : public platform::Thread {
public:
    // The body receives the thread itself, so a test can call the members made public below from
    // inside it.
    explicit ScriptedThread(std::function<void(ScriptedThread&)> body) : body_(std::move(body)) {}
    // The order matters. Terminate comes first so that a paused or not yet started thread, once
    // resumed, sees the request instead of going on with its work. The wait has to end before
    // body_ is destroyed, because Execute may still be running it.
    ~ScriptedThread() override {
        Terminate();
        Resume();
        WaitFor();
    }
    using Thread::AtPassTop;
    using Thread::ForgetWake;
    using Thread::Rest;
    using Thread::Synchronize;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(ScriptedThread&)> body_;
};

class ThreadTest : public ::testing::Test {
protected:
    // Steps run in the thread bound here, so this has to happen before a worker hands one over.
    void SetUp() override { platform::BindUiThread(); }
};

TEST_F(ThreadTest, TerminatedBeforeItsFirstStartNeverRunsItsBody) {
    Watchdog watchdog("terminate before start");
    std::atomic<bool> ran{false};
    {
        // The inner scope makes the destructor run before the check of ran at the end. It resumes
        // a thread that is already terminated, and the body must stay unused then too.
        ScriptedThread never([&](ScriptedThread&) { ran = true; });
        EXPECT_TRUE(never.Paused());
        never.Terminate();
        never.WaitFor(); // returns at once: never started
        EXPECT_FALSE(never.Finished());
    }
    ScriptedThread late([&](ScriptedThread&) { ran = true; });
    late.Terminate();
    late.Resume();
    late.WaitFor();
    // Unlike the first thread this one was started, so it counts as finished although its body was
    // skipped.
    EXPECT_TRUE(late.Finished());
    EXPECT_FALSE(ran);
}

TEST_F(ThreadTest, WaitForRunsTheStepsHandedOverMeanwhile) {
    Watchdog watchdog("wait for with steps");
    const auto uiThread = std::this_thread::get_id();
    std::vector<int> order;
    bool allInUiThread = true;
    ScriptedThread worker([&](ScriptedThread& self) {
        for (int i = 0; i < 5; ++i) {
            self.Synchronize([&, i] {
                order.push_back(i);
                allInUiThread = allInUiThread && std::this_thread::get_id() == uiThread;
            });
        }
    });
    worker.Resume();
    // The worker waits in Synchronize until its step has run. A wait here that only joined the
    // thread would leave both waiting for each other, so WaitFor has to run the steps itself.
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(allInUiThread);
}

// The pause is asked for inside a step, in the middle of a pass: the pass
// ends, then no step comes until the resume.
TEST_F(ThreadTest, PauseTakesEffectAtTheTopOfThePass) {
    Watchdog watchdog("pause and resume");
    std::vector<std::string> steps;
    std::atomic<int> passesStarted{0};
    ScriptedThread worker([&](ScriptedThread& self) {
        // Pass 0 runs whole. In pass 1 the first step asks for the pause, yet "end 1" still comes,
        // and AtPassTop then holds the worker back. That makes four steps.
        for (int pass = 0; self.AtPassTop(); ++pass) {
            ++passesStarted;
            self.Synchronize([&, pass] {
                steps.push_back("begin " + std::to_string(pass));
                if (pass == 1) {
                    self.Pause();
                }
            });
            self.Synchronize([&, pass] { steps.push_back("end " + std::to_string(pass)); });
        }
    });
    EXPECT_TRUE(worker.Paused());
    worker.Resume();
    EXPECT_FALSE(worker.Paused());
    platform::RunStepsUntil([&] { return steps.size() == 4; });
    EXPECT_TRUE(worker.Paused());

    // Give a faulty pause every chance to let another pass through.
    for (int i = 0; i < 50; ++i) {
        platform::RunPendingSteps();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"begin 0", "end 0", "begin 1", "end 1"}));
    // Counted in the worker before it hands anything over, so this also catches a third pass that
    // began but got no step through.
    EXPECT_EQ(passesStarted, 2);

    worker.Resume();
    // The worker keeps running after the resume and more steps may already have come, so the size
    // is only a lower bound and just the next two entries are compared.
    platform::RunStepsUntil([&] { return steps.size() >= 6; });
    EXPECT_EQ(steps[4], "begin 2");
    EXPECT_EQ(steps[5], "end 2");
    worker.Terminate();
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
}

TEST_F(ThreadTest, TerminateEndsAPause) {
    Watchdog watchdog("terminate while paused");
    std::atomic<int> passes{0};
    ScriptedThread worker([&](ScriptedThread& self) {
        while (self.AtPassTop()) {
            self.Synchronize([&] {
                // The third pass asks for the pause, so the worker is then held at the pass top or
                // on its way there. Terminate has to release it without a Resume, and AtPassTop
                // must answer false, which keeps the count at 3.
                if (++passes == 3) {
                    self.Pause();
                }
            });
        }
    });
    worker.Resume();
    platform::RunStepsUntil([&] { return passes == 3; });
    worker.Terminate();
    EXPECT_TRUE(worker.Terminated());
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(passes, 3);
}

TEST_F(ThreadTest, AnErrorEndsOnlyTheThread) {
    Watchdog watchdog("error in the body");
    bool stepErrorCameBack = false;
    ScriptedThread worker([&](ScriptedThread& self) {
        try {
            // The step throws in the UI thread, but the error has to come out of Synchronize in
            // the worker, where the body can catch it.
            self.Synchronize([] { throw std::runtime_error("in the step"); });
        } catch (const std::runtime_error&) {
            stepErrorCameBack = true;
        }
        // This one leaves the body uncaught. It must stop at the thread, so that the wait still
        // ends and the test goes on.
        throw std::logic_error("in the body");
    });
    worker.Resume();
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
    EXPECT_TRUE(stepErrorCameBack);
}

// Several workers hand steps over while the UI thread pauses, resumes and
// terminates them at varying moments. Every step handed over must run, and
// every wait must end.
TEST_F(ThreadTest, HandOffsRacingPauseAndTerminateNeitherHangNorLoseSteps) {
    Watchdog watchdog("hand-off stress", std::chrono::seconds(240));
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        constexpr int kWorkers = 3;
        // Raised by three workers at once, so it is atomic; the count of steps that ran changes
        // only in the UI thread and can be plain.
        std::atomic<int> handed{0};
        int ran = 0;
        std::vector<std::unique_ptr<ScriptedThread>> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.push_back(std::make_unique<ScriptedThread>([&](ScriptedThread& self) {
                while (self.AtPassTop()) {
                    ++handed;
                    self.Synchronize([&] { ++ran; });
                }
            }));
            workers.back()->Resume();
        }
        // Runs from 0 to 10 and starts over: round 10 waits for ten steps, round 11 for none. With
        // 0 the requests below may reach workers that have hardly started.
        const int target = round % 11;
        platform::RunStepsUntil([&] { return ran >= target; });
        if (round % 3 == 0) {
            for (auto& worker : workers) {
                worker->Pause();
            }
            platform::RunPendingSteps();
            for (auto& worker : workers) {
                worker->Resume();
            }
        }
        // The requests go out to the whole group before the first wait, so the workers wind down
        // side by side.
        for (auto& worker : workers) {
            worker->Terminate();
        }
        for (auto& worker : workers) {
            worker->WaitFor();
        }
        // A hand-off is counted before Synchronize is called, so a step that got lost would leave
        // this count higher than the number that ran.
        ASSERT_EQ(handed.load(), ran);
    }
}

// The body's rest is one wait: it runs its length unless a wake, a pause or a
// terminate request comes, which end it at once and say which it was.
TEST_F(ThreadTest, ARestRunsItsLengthUnlessAWakePauseOrTerminateEndsIt) {
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        std::function<void(ScriptedThread&)> interrupt; // null: nothing comes
        bool over;                                      // what Rest answers
        bool early;
    };
    const Case cases[] = {
        {"nothing", nullptr, true, false},
        {"a wake", [](ScriptedThread& t) { t.Wake(); }, true, true},
        {"a pause", [](ScriptedThread& t) { t.Pause(); }, false, true},
        {"a terminate request", [](ScriptedThread& t) { t.Terminate(); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watchdog watchdog(c.what);
        std::promise<void> resting;
        bool over = false;
        std::chrono::steady_clock::duration took{};
        // An interrupted rest would last 20 seconds if nothing ended it, so finishing within 10 is
        // clearly early even on a slow machine. The undisturbed one is short because it is waited
        // out in full.
        const auto length = c.interrupt ? 20s : 300ms;
        ScriptedThread rester([&](ScriptedThread& self) {
            const auto start = std::chrono::steady_clock::now();
            resting.set_value();
            over = self.Rest(std::chrono::duration_cast<std::chrono::milliseconds>(length));
            took = std::chrono::steady_clock::now() - start;
        });
        rester.Resume();
        // The body signals just before it rests. The short sleep below gives it time to get into
        // the rest, so that the request meets a rest under way.
        resting.get_future().wait();
        if (c.interrupt) {
            std::this_thread::sleep_for(50ms);
            c.interrupt(rester);
        } else {
            // Only the rest's own end may end it: the terminate comes after.
            while (!rester.Finished()) {
                std::this_thread::sleep_for(10ms);
            }
        }
        rester.Terminate();
        rester.Resume();
        rester.WaitFor();
        // Read only after WaitFor, when the body has finished writing. Rest answers true when its
        // time is up or a wake came, and false for a pause or a terminate request.
        EXPECT_EQ(over, c.over);
        if (c.early) {
            EXPECT_LT(took, 10s);
        } else {
            EXPECT_GE(took, 300ms);
        }
    }
}

// A wake that came while the body was busy ends its next rest at once, unless
// the body forgot it when it looked for work.
TEST_F(ThreadTest, AWakeBeforeTheRestEndsItUnlessForgotten) {
    using namespace std::chrono_literals;
    Watchdog watchdog("wake before rest");
    for (const bool forget : {false, true}) {
        SCOPED_TRACE(forget ? "forgotten" : "kept");
        std::chrono::steady_clock::duration took{};
        ScriptedThread rester([&](ScriptedThread& self) {
            // The body wakes itself, which puts the wake before the rest without any timing
            // between threads.
            self.Wake();
            if (forget) {
                self.ForgetWake();
            }
            const auto start = std::chrono::steady_clock::now();
            // A kept wake has to cut the 20 seconds short, while a forgotten one must leave the
            // 200 milliseconds whole. Either mistake shows in the time measured.
            self.Rest(forget ? 200ms : 20s);
            took = std::chrono::steady_clock::now() - start;
        });
        rester.Resume();
        rester.WaitFor();
        if (forget) {
            EXPECT_GE(took, 200ms);
        } else {
            EXPECT_LT(took, 10s);
        }
    }
}

} // namespace
