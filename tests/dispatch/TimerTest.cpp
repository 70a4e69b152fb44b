/*
 * Tests Timer against a manual clock. The fixture installs a ManualClock through ClockScope for
 * the test's lifetime, so timers fire only when a test calls advance() and their times can be
 * checked exactly. elapsed() reads timer ticks in seconds relative to the fixture's start.
 * TearDown drains the main run loop so queued work does not carry into the next test. The tests
 * cover repeating grids, who keeps a timer alive, invalidation, one-shot timers and a zero
 * interval.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/dispatch/Timer.h"

namespace tolvarenzo::platform::dispatch {
namespace {

class TimerTest : public testing::Test {
  protected:
    void TearDown() override { RunLoop::main().runUntilIdle(); }

    // The difference converts to Duration as seconds in a double. A tick at start_ + 1 s reads
    // 1.0.
    double elapsed() const { return Duration(manual_->now() - start_).count(); }

    // The start is not zero, so elapsed() must subtract it. The first tick lands at 2 h + 1 s and
    // reads 1.0.
    const TimePoint start_ = TimePoint(std::chrono::hours(2));
    std::shared_ptr<ManualClock> manual_ = std::make_shared<ManualClock>(start_);
    // Members initialise in declaration order, so manual_ exists before the scope installs it.
    ClockScope scope_{manual_};
};

TEST_F(TimerTest, RepeatingTimerTicksOnItsGridUntilInvalidatedInsideTheBlock) {
    std::vector<double> ticks;
    auto timer = Timer::scheduledTimer(Duration(1.0), true, [&](Timer& t) {
        ticks.push_back(elapsed());
        if (ticks.size() == 3) {
            t.invalidate();
            EXPECT_FALSE(t.isValid());
        }
    });
    EXPECT_TRUE(timer->isValid());
    // Half a second is before the first due time of 1.0.
    manual_->advance(Duration(0.5));
    EXPECT_TRUE(ticks.empty());
    // Work elsewhere on the timeline does not shift the grid.
    Queue::main().asyncAfter(Duration(0.25), [] {});
    // A 10 s advance would allow ten ticks. Exactly three, on whole seconds despite the 0.25 s
    // item, shows that invalidating inside the block stops later fires and that other queued work
    // leaves the grid alone.
    manual_->advance(Duration(10.0));
    EXPECT_EQ(ticks, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerTest, TimerNobodyKeepsStillTicksUntilInvalidated) {
    int ticks = 0;
    // Only a weak_ptr is held here, so anything still alive is held by the run loop.
    std::weak_ptr<Timer> watch = Timer::scheduledTimer(Duration(1.0), true, [&](Timer& t) {
        if (++ticks == 2) {
            t.invalidate();
        }
    });
    EXPECT_FALSE(watch.expired()) << "the run loop keeps a valid timer";
    manual_->advance(Duration(5.0));
    EXPECT_EQ(ticks, 2);
    // After invalidation the run loop drops its reference, and the timer is destroyed.
    EXPECT_TRUE(watch.expired()) << "an invalidated timer is let go";
}

TEST_F(TimerTest, InvalidatedTimerNeverFiresAndReleasesItsBlock) {
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watchCapture = captured;
    int ticks = 0;
    // The block captures `captured` by value. After the reset below, the block's copy is the only
    // owner, so its expiry shows the block itself was destroyed.
    auto timer =
        Timer::scheduledTimer(Duration(1.0), true, [&ticks, captured](Timer&) { ++ticks; });
    captured.reset();
    // 0.9 s is before the first due time, so nothing fires before invalidation.
    manual_->advance(Duration(0.9));
    timer->invalidate();
    timer->invalidate();  // twice is harmless
    EXPECT_TRUE(watchCapture.expired()) << "invalidation should release what the block holds";
    manual_->advance(Duration(5.0));
    EXPECT_EQ(ticks, 0);
}

TEST_F(TimerTest, OneShotTimerFiresOnceAndEndsInvalid) {
    std::vector<double> ticks;
    auto timer = Timer::scheduledTimer(Duration(1.5), false, [&](Timer& t) {
        ticks.push_back(elapsed());
        EXPECT_TRUE(t.isValid());
    });
    manual_->advance(Duration(10.0));
    EXPECT_EQ(ticks, (std::vector<double>{1.5}));
    EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerTest, ZeroIntervalRepeatingTimerStaysFinite) {
    int ticks = 0;
    // A 0.01 s advance that yields exactly 100 ticks pins the effective period at 0.0001 s, not
    // endless ticks at one instant.
    auto timer = Timer::scheduledTimer(Duration(0), true, [&](Timer&) { ++ticks; });
    manual_->advance(Duration(0.01));
    timer->invalidate();
    EXPECT_EQ(ticks, 100);
}

}  // namespace
}  // namespace tolvarenzo::platform::dispatch
