/*
 * Tests delayed work (asyncAfter) under a manually advanced clock and under the real clock, and
 * tests how the main run loop stops and times out. The fixture installs its own ManualClock
 * through a ClockScope for each test. Delayed work then fires only when the test advances that
 * clock or runs the main loop for a duration. Every fired item is recorded under a mutex with its
 * elapsed seconds, so ordering and exact firing times can be compared. The RealClockTest and
 * RunLoopTest cases use no fixture and expect the installed clock not to be manual.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"

namespace tolvarenzo::platform::dispatch {
namespace {

// One recorded firing; the defaulted equality lets EXPECT_EQ compare whole vectors of them.
struct Fired {
    std::string name;
    double at;  // seconds since the test's start
    bool operator==(const Fired&) const = default;
};

// Lets gtest print a mismatch as name@seconds, for example a1@1.
std::ostream& operator<<(std::ostream& os, const Fired& f) {
    return os << f.name << "@" << f.at;
}

class DelayedWorkTest : public testing::Test {
  protected:
    // Runs leftover main work while this test's clock is still installed, so none of it spills
    // into the next test.
    void TearDown() override { RunLoop::main().runUntilIdle(); }

    // Seconds from start_ to the installed manual clock's now; after advancing 0.999 and then 2.5
    // it reads 3.499.
    double elapsed() const { return Duration(manual_->now() - start_).count(); }

    // Thread-safe: work on serial queues records too.
    void record(std::string name) {
        std::lock_guard lock(mutex_);
        fired_.push_back(Fired{std::move(name), elapsed()});
    }
    std::vector<Fired> fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }
    void clearFired() {
        std::lock_guard lock(mutex_);
        fired_.clear();
    }

    // Declaration order matters: start_ is initialised before manual_, which is built from it, and
    // scope_ installs manual_ only after both exist.
    const TimePoint start_ = TimePoint(std::chrono::hours(1));
    std::shared_ptr<ManualClock> manual_ = std::make_shared<ManualClock>(start_);
    // The scope keeps manual_ installed for the whole test; an inner ClockScope hands the clock
    // back when it ends.
    ClockScope scope_{manual_};

  private:
    std::mutex mutex_;
    std::vector<Fired> fired_;
};

// Deadlines are scheduled out of order, and three items share the 1.0 deadline to check that ties
// keep their scheduling order.
TEST_F(DelayedWorkTest, FiresInDeadlineOrderThenSchedulingOrderAtExactTimes) {
    const struct {
        const char* name;
        double delay;
    } schedule[] = {{"c", 3.0}, {"a1", 1.0}, {"b", 2.0}, {"a2", 1.0}, {"late", 10.0}, {"a3", 1.0}};
    for (const auto& item : schedule) {
        Queue::main().asyncAfter(Duration(item.delay), [this, name = item.name] { record(name); });
    }
    // Running the loop until idle does not move manual time, so nothing is due yet.
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(fired().empty()) << "a manual clock fires nothing by itself";

    // 0.999 s is just short of the earliest deadline at 1.0.
    manual_->advance(Duration(0.999));
    EXPECT_TRUE(fired().empty());
    // Reaching 3.499 fires everything due by then, and each item is recorded at its own deadline,
    // not at 3.499.
    manual_->advance(Duration(2.5));
    EXPECT_EQ(fired(),
              (std::vector<Fired>{{"a1", 1.0}, {"a2", 1.0}, {"a3", 1.0}, {"b", 2.0}, {"c", 3.0}}));
    EXPECT_DOUBLE_EQ(elapsed(), 3.499);
    // With a manual clock, runFor moves time on: 3.499 + 6.501 reaches the late item's deadline at
    // 10.0 exactly.
    RunLoop::main().runFor(Duration(6.501));
    EXPECT_EQ(fired().back(), (Fired{"late", 10.0}));
    EXPECT_DOUBLE_EQ(elapsed(), 10.0);
}

// Work posted by firing work runs before the clock passes the next deadline; a zero delay is due
// at the current time.
TEST_F(DelayedWorkTest, WorkScheduledByFiredWorkFiresWithinTheSameAdvance) {
    // A dismissal chain: each step schedules the next 0.2 s later, and posts to main.
    Queue::main().asyncAfter(Duration(0.2), [this] {
        record("dismiss1");
        Queue::main().async([this] {
            record("completion1");
            Queue::main().asyncAfter(Duration(0.2), [this] {
                record("dismiss2");
                Queue::main().asyncAfter(Duration(0.2), [this] { record("report"); });
                // Due at once: fires before anything later in the window.
                Queue::main().asyncAfter(Duration(0), [this] { record("now"); });
            });
        });
    });
    // Scheduled up front, due between the chain's steps.
    Queue::main().asyncAfter(Duration(0.5), [this] { record("between"); });
    // A single advance of 1.0 must carry the whole chain: dismiss1 at 0.2, dismiss2 at 0.2 + 0.2 =
    // 0.4, and report at 0.4 + 0.2 = 0.6.
    manual_->advance(Duration(1.0));
    const auto f = fired();
    const std::vector<std::string> names{"dismiss1", "completion1", "dismiss2",
                                         "now",      "between",     "report"};
    ASSERT_EQ(f.size(), names.size());
    // completion1 is plain async, so it runs at dismiss1's time; now runs at 0.4, ahead of between
    // at 0.5.
    const double times[] = {0.2, 0.2, 0.4, 0.4, 0.5, 0.6};
    for (std::size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(f[i].name, names[i]);
        EXPECT_NEAR(f[i].at, times[i], 1e-9) << f[i].name;
    }
    EXPECT_DOUBLE_EQ(elapsed(), 1.0);
}

// The check is repeated for a serial queue and a global queue; delayed work must run on its target
// queue, not on main.
TEST_F(DelayedWorkTest, WorkDueOnAnotherQueueRunsThereBeforeTimeMovesOn) {
    const Queue targets[] = {Queue::serial("camera.queue"), Queue::global(QoS::background)};
    for (const Queue& target : targets) {
        SCOPED_TRACE(target.label());
        // Each pass's runFor moves the shared clock on by 1.0, so times are measured from this
        // pass's start.
        const double t0 = elapsed();
        std::atomic<bool> onTarget = false;
        // The still capture: scheduled from the frame queue onto main 0.4 s later. The frame
        // work also waits for main, which must keep running while advance() waits for it.
        target.asyncAfter(Duration(0.1), [&, target] {
            // Reads whether the frame work is on its own queue.
            onTarget = target.isCurrent();
            record("frame");
            // This blocks the target queue until main runs it, which only happens while runFor
            // keeps the main loop turning.
            Queue::main().sync([this] { record("main sync"); });
            Queue::main().asyncAfter(Duration(0.4), [this] { record("still"); });
        });
        target.asyncAfter(Duration(0.3), [this] { record("second frame"); });
        RunLoop::main().runFor(Duration(1.0));
        EXPECT_TRUE(onTarget);
        auto f = fired();
        for (auto& item : f) {
            // Rebases the recorded times onto this pass's start, so the first pass's 0.1 and the
            // second pass's 1.1 both read 0.1.
            item.at -= t0;
        }
        const std::vector<Fired> expected{
            {"frame", 0.1}, {"main sync", 0.1}, {"second frame", 0.3}, {"still", 0.5}};
        ASSERT_EQ(f.size(), expected.size());
        for (std::size_t i = 0; i < f.size(); ++i) {
            EXPECT_EQ(f[i].name, expected[i].name);
            EXPECT_NEAR(f[i].at, expected[i].at, 1e-9) << f[i].name;
        }
        // Empties the record so the second target is checked on its own.
        clearFired();
    }
}

// Delayed work follows whichever clock is installed, not the clock that was current when it was
// scheduled.
TEST_F(DelayedWorkTest, PendingWorkSurvivesInstallingAnotherClock) {
    Queue::main().asyncAfter(Duration(2.0), [this] { record("kept"); });
    auto other = std::make_shared<ManualClock>(start_);
    {
        ClockScope inner(other);
        // Advancing a clock that is not the one installed fires nothing.
        manual_->advance(Duration(5.0));
        EXPECT_TRUE(fired().empty());
        // other has reached 1.0, still short of the 2.0 deadline; the second step reaches it.
        other->advance(Duration(1.0));
        EXPECT_TRUE(fired().empty());
        other->advance(Duration(1.0));
        ASSERT_EQ(fired().size(), 1u);
    }
    // Leaving the inner scope reinstalls manual_.
    EXPECT_EQ(clock().get(), manual_.get());
}

TEST_F(DelayedWorkTest, NegativeAdvanceDoesNotMoveTimeBack) {
    manual_->advance(Duration(1.0));
    // A negative advance leaves time where it was, at 1.0.
    manual_->advance(Duration(-5.0));
    EXPECT_DOUBLE_EQ(elapsed(), 1.0);
    // start_ is already one second in the past, so this returns without moving time.
    RunLoop::main().runUntil(start_);  // a deadline in the past returns at once
    EXPECT_DOUBLE_EQ(elapsed(), 1.0);
}

TEST(RealClockTest, AsyncAfterFiresOnItsQueueInRealTime) {
    ASSERT_FALSE(clock()->isManual());
    std::atomic<bool> mainFired = false;
    std::atomic<bool> serialOnQueue = false;
    std::atomic<bool> serialFired = false;
    const Queue serial = Queue::serial("real");
    const auto scheduledAt = now();
    Queue::main().asyncAfter(Duration(0.02), [&] { mainFired = isMainThread(); });
    serial.asyncAfter(Duration(0.01), [&, serial] {
        serialOnQueue = serial.isCurrent();
        serialFired = true;
    });
    // runUntil returns true once the predicate holds, here after both the main and the serial
    // items have fired.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return mainFired && serialFired; }));
    // The main item's 0.02 s delay means at least that much real time has passed.
    EXPECT_GE(Duration(now() - scheduledAt).count(), 0.02);
    EXPECT_TRUE(serialOnQueue);
}

// While waiting out the real 0.05 s, runFor also runs the immediate item and the item due at 0.01.
TEST(RealClockTest, RunForProcessesMainWorkWhileWaiting) {
    std::atomic<int> ran = 0;
    Queue::main().asyncAfter(Duration(0.01), [&] { ++ran; });
    Queue::main().async([&] { ++ran; });
    const auto before = now();
    RunLoop::main().runFor(Duration(0.05));
    EXPECT_GE(Duration(now() - before).count(), 0.05);
    EXPECT_EQ(ran, 2);
}

TEST(RunLoopTest, RunReturnsAfterStopFromWork) {
    std::vector<int> order;
    Queue::main().async([&] { order.push_back(1); });
    Queue::main().async([&] {
        order.push_back(2);
        // Stopping from inside work makes run return after this item; item 1 has already run.
        RunLoop::main().stop();
    });
    RunLoop::main().run();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // Stopped from another thread while the loop waits for work.
    std::atomic<bool> started = false;
    Queue::main().async([&] { started = true; });
    // Waits until the loop has run the started item, so stop arrives while run is active and idle.
    std::thread stopper([&] {
        while (!started) {
            std::this_thread::yield();
        }
        RunLoop::main().stop();
    });
    RunLoop::main().run();
    stopper.join();
    EXPECT_TRUE(started);
}

TEST(RunLoopTest, RunUntilGivesUpAfterTheWallTimeout) {
    // The predicate never holds, so runUntil gives up after 0.01 s of wall time and returns false;
    // runOne(0) reports whether it ran an item.
    EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, Duration(0.01)));
    EXPECT_FALSE(RunLoop::main().runOne(Duration(0)));
    Queue::main().async([] {});
    EXPECT_TRUE(RunLoop::main().runOne(Duration(0)));
}

}  // namespace
}  // namespace tolvarenzo::platform::dispatch
