/*
 * Checks how work passes from other threads to the UI thread. The fixture makes the test's own
 * thread the UI thread, so it must itself run what workers queue, either in RunPendingSteps after
 * the wake hook fires or inside RunStepsUntil. Where a lost wake-up would hang the test, a
 * Watchdog aborts the run.
 */
#include "platform/UiHandOff.h"

#include "Watchdog.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

class UiHandOffTest : public ::testing::Test {
protected:
    void SetUp() override { platform::BindUiThread(); }
    // The hook's lambda refers to locals of a finished test body, so it must not outlive the test.
    void TearDown() override { platform::SetUiWakeHook(nullptr); }
};

TEST_F(UiHandOffTest, StepFromTheUiThreadRunsAtOnce) {
    bool ran = false;
    platform::RunInUiThread([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(platform::IsUiThread());
    std::thread([] { EXPECT_FALSE(platform::IsUiThread()); }).join();
}

// A plain loop: sleep until the hook says a step is queued, then run it.
TEST_F(UiHandOffTest, WakeHookLetsAPlainLoopServeSteps) {
    Watchdog watchdog("wake hook");
    std::mutex mutex;
    std::condition_variable woken;
    int wakes = 0;
    platform::SetUiWakeHook([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++wakes;
        woken.notify_all();
    });

    std::thread::id ranIn;
    std::thread worker(
        [&] { platform::RunInUiThread([&] { ranIn = std::this_thread::get_id(); }); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The count is checked before sleeping, so a wake that came first is not missed.
        woken.wait(lock, [&] { return wakes > 0; });
    }
    platform::RunPendingSteps();
    worker.join();
    EXPECT_EQ(ranIn, std::this_thread::get_id());
    EXPECT_EQ(wakes, 1);
}

// Whoever makes the condition true wakes the waiting UI thread; no wake-up is lost.
TEST_F(UiHandOffTest, RunStepsUntilSeesAConditionSetElsewhere) {
    Watchdog watchdog("condition from another thread");
    for (int round = 0; round < 2000; ++round) {
        std::atomic<bool> done{false};
        std::thread setter([&] {
            // Set before the wake, so that the woken thread finds the condition true.
            done = true;
            platform::WakeUiThread();
        });
        platform::RunStepsUntil([&] { return done.load(); });
        setter.join();
    }
}

} // namespace
