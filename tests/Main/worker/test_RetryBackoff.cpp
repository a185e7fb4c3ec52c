/*
 * Checks the pauses between retries against a clock that moves only when a test moves it, so ten
 * minutes pass at once. The fixture gives the backoff a function that reads its own time. Tests
 * report failures, then learn the pause from PauseOf or by stepping the time until Due agrees.
 */
#include "Main/RetryBackoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class RetryBackoffTest : public ::testing::Test {
protected:
    // How long an archive that keeps failing unchanged waits before it is due,
    // found by stepping the fake clock a second at a time.
    std::chrono::seconds WaitUntilDue(const std::string& path, const Fingerprint& fingerprint) {
        // The clock stays at the moment the archive became due, so the next failure is reported
        // from there.
        const Clock::time_point from = now;
        while (!backoff.Due(path, fingerprint)) {
            now += 1s;
        }
        return std::chrono::duration_cast<std::chrono::seconds>(now - from);
    }

    Clock::time_point now{};
    // Reads the fixture's clock through this, so moving now takes effect at the next call.
    RetryBackoff backoff{[this] { return now; }};
    const Fingerprint damaged{192u << 20, {1000, 5}};
};

TEST_F(RetryBackoffTest, AnUnchangedArchiveWaitsTwiceAsLongAfterEachFailureUpToTenMinutes) {
    EXPECT_TRUE(backoff.Due("a.zip", damaged)) << "never failed";
    std::vector<long> pauses;
    for (int failure = 0; failure < 10; ++failure) {
        backoff.Failed("a.zip", damaged);
        pauses.push_back(WaitUntilDue("a.zip", damaged).count());
    }
    // The pause doubles from 5 s up to 320 s; the next would be 640 s and is held at 600 s.
    EXPECT_EQ(pauses, (std::vector<long>{5, 10, 20, 40, 80, 160, 320, 600, 600, 600}));
}

TEST_F(RetryBackoffTest, AChangeOrTheStartButtonMakesItDueAtOnceAndStartsTheSequenceAgain) {
    for (int failure = 0; failure < 5; ++failure) {
        backoff.Failed("a.zip", damaged);
        // Five failures pass with pauses of 5 to 80 s, so the sixth must give 160 s.
        now += backoff.PauseOf("a.zip");
    }
    backoff.Failed("a.zip", damaged);
    ASSERT_EQ(backoff.PauseOf("a.zip"), 160s);
    EXPECT_FALSE(backoff.Due("a.zip", damaged));

    // Each differs from the failed fingerprint in one number only, so either size or time alone
    // must suffice.
    const Fingerprint longer{damaged.size + 1, damaged.modified};
    const Fingerprint touched{damaged.size, {damaged.modified.seconds, 6}};
    EXPECT_TRUE(backoff.Due("a.zip", longer));
    EXPECT_TRUE(backoff.Due("a.zip", touched));
    EXPECT_TRUE(backoff.Due("a.zip", std::nullopt)) << "gone or unreadable now";
    EXPECT_TRUE(backoff.Due("b.zip", damaged)) << "each archive has its own pause";

    backoff.Failed("a.zip", touched);
    EXPECT_EQ(WaitUntilDue("a.zip", touched), 5s) << "a changed archive starts afresh";

    backoff.Failed("a.zip", touched);
    ASSERT_FALSE(backoff.Due("a.zip", touched));
    backoff.ForgetAll();
    EXPECT_TRUE(backoff.Due("a.zip", touched));
    backoff.Failed("a.zip", touched);
    EXPECT_EQ(backoff.PauseOf("a.zip"), 5s);

    backoff.Forget("a.zip");
    EXPECT_EQ(backoff.PauseOf("a.zip"), 0s);
}

} // namespace
