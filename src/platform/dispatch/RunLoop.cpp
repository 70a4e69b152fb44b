/*
 * Drives the main queue from the main thread. run() takes items until a stop is requested, and the
 * other calls take one item at a time with different wait limits. Deadlines given as a TimePoint
 * follow the installed clock: a ManualClock is advanced instead of waited on, while wall timeouts
 * use the steady clock.
 */
#include "tolvarenzo/platform/dispatch/RunLoop.h"

#include <algorithm>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/NoDestructor.h"

namespace tolvarenzo::platform::dispatch {

namespace {

using WallClock = std::chrono::steady_clock;

// How long runUntil(done) waits for work before it looks at `done` again: the predicate
// may turn true through other threads without any main-queue work.
constexpr auto kPredicatePoll = std::chrono::milliseconds(2);

}  // namespace

RunLoop& RunLoop::main() {
    static NoDestructor<RunLoop> loop;
    return *loop;
}

void RunLoop::run() {
    auto& queue = MainQueue::shared();
    // takeStop clears the request, so a later run() starts fresh; with wakeOnStop, stop() ends a
    // wait that has no items.
    while (!queue.takeStop()) {
        queue.runOne(std::nullopt, /*wakeOnStop=*/true);
    }
}

void RunLoop::stop() {
    MainQueue::shared().requestStop();
}

bool RunLoop::runUntil(const std::function<bool()>& done, Duration wallTimeout) {
    auto& queue = MainQueue::shared();
    const auto limit = WallClock::now() + toNanoseconds(wallTimeout);
    while (!done()) {
        const auto wallNow = WallClock::now();
        if (wallNow >= limit) {
            // One last check at the limit, so a predicate that turned true during the final wait
            // still reports success.
            return done();
        }
        // Waits at most 2 ms per turn: with 10 ms left it waits until now + 2 ms, then tests done
        // again.
        queue.runOne(std::min(limit, wallNow + kPredicatePoll));
    }
    return true;
}

void RunLoop::runUntil(TimePoint deadline) {
    const auto installed = clock();
    if (auto* manual = dynamic_cast<ManualClock*>(installed.get())) {
        // A past deadline gives a zero step, which fires work that is already due without moving
        // time back.
        manual->advance(std::max(Duration(deadline - manual->now()), Duration(0)));
        return;
    }
    if (installed->isManual()) {
        // A manual clock of another kind cannot be moved from here.
        runUntilIdle();
        return;
    }
    auto& queue = MainQueue::shared();
    for (auto clockNow = installed->now(); clockNow < deadline; clockNow = installed->now()) {
        // The wall wait is the clock time still left; an item that arrives earlier ends the wait,
        // and the clock is read again.
        queue.runOne(WallClock::now() + (deadline - clockNow));
    }
}

void RunLoop::runFor(Duration duration) {
    runUntil(now() + toNanoseconds(duration));
}

int RunLoop::runUntilIdle() {
    auto& queue = MainQueue::shared();
    int ran = 0;
    // A deadline of now means no wait: the loop ends at the first turn that finds nothing queued.
    while (queue.runOne(WallClock::now())) {
        ++ran;
    }
    return ran;
}

bool RunLoop::runOne(Duration wait) {
    return MainQueue::shared().runOne(WallClock::now() + toNanoseconds(wait));
}

void RunLoop::setSource(std::shared_ptr<RunLoopSource> source) {
    MainQueue::shared().setSource(std::move(source));
}

void RunLoop::wakeSource() {
    MainQueue::shared().wakeSource();
}

std::shared_ptr<RunLoopSource> RunLoop::source() const {
    return MainQueue::shared().source();
}

}  // namespace tolvarenzo::platform::dispatch
