#include "UiLoop.h"

#include "platform/UiHandOff.h"

#include <atomic>
#include <thread>

bool RunUiUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    platform::BindUiThread();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Nothing wakes the loop while the worker rests, so a ticker does, to
    // look at the condition and the deadline again.
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            platform::WakeUiThread();
        }
    });
    platform::RunStepsUntil([&] { return done() || std::chrono::steady_clock::now() >= deadline; });
    stop = true;
    ticker.join();
    return done();
}
