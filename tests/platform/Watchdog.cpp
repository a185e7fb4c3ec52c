/*
 * Runs a thread that sleeps until the destructor cancels it or the limit passes, and then aborts
 * the whole process.
 */
#include "Watchdog.h"

#include <cstdio>
#include <cstdlib>

Watchdog::Watchdog(std::string what, std::chrono::seconds limit)
    : thread_([this, what = std::move(what), limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          // Tests done_ before sleeping, so a cancellation that came first ends the wait at once.
          if (!cancelled_.wait_for(lock, limit, [this] { return done_; })) {
              std::fprintf(stderr, "Watchdog: '%s' still waiting after %lld s, aborting\n",
                           what.c_str(), static_cast<long long>(limit.count()));
              std::abort();
          }
      }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    cancelled_.notify_all();
    thread_.join();
}
