#include "tolvarenzo/platform/dispatch/Clock.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/dispatch/NoDestructor.h"
#include "platform/dispatch/QueueImpl.h"
#include "platform/dispatch/Scheduler.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"

namespace tolvarenzo::platform::dispatch {

namespace {

// Long enough never to end a wait that has a real end (about 30 years).
constexpr Duration kNoLimit(1e9);

struct InstalledClock {
    std::mutex mutex;
    std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
};

InstalledClock& installed() {
    static NoDestructor<InstalledClock> instance;
    return *instance;
}

// After fired work has been posted: let it (and what it posts to main) run before time
// moves on, so later deadlines see its effects.
void settle(const Queue& target) {
    if (!isMainThread()) {
        if (!target.isMain()) {
            target.drain();
        }
        return;
    }
    if (!target.isMain()) {
        // Main keeps running while we wait: the target's work may itself wait for main.
        auto drained = std::make_shared<std::atomic<bool>>(false);
        target.impl()->whenDrained([drained] {
            drained->store(true);
            Queue::main().async([] {});  // wakes the loop below
        });
        RunLoop::main().runUntil([&] { return drained->load(); }, kNoLimit);
    }
    RunLoop::main().runUntilIdle();
}

}  // namespace

std::shared_ptr<Clock> clock() {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    return state.clock;
}

TimePoint now() {
    return clock()->now();
}

void setClock(std::shared_ptr<Clock> newClock) {
    if (!newClock) {
        newClock = std::make_shared<SystemClock>();
    }
    std::shared_ptr<Clock> previous;
    {
        auto& state = installed();
        std::lock_guard lock(state.mutex);
        previous = std::exchange(state.clock, std::move(newClock));
    }
    Scheduler::shared().clockChanged();
}

ClockScope::ClockScope(std::shared_ptr<Clock> newClock) : previous_(clock()) {
    setClock(std::move(newClock));
}

ClockScope::~ClockScope() {
    setClock(std::move(previous_));
}

ManualClock::ManualClock(TimePoint start) : nanos_(start.time_since_epoch().count()) {}

TimePoint ManualClock::now() const {
    return TimePoint(std::chrono::nanoseconds(nanos_.load(std::memory_order_acquire)));
}

void ManualClock::set(TimePoint t) {
    nanos_.store(t.time_since_epoch().count(), std::memory_order_release);
}

void ManualClock::advance(Duration by) {
    const auto step = std::max(toNanoseconds(by), std::chrono::nanoseconds(0));
    const TimePoint end = now() + step;
    // Delayed work follows the installed clock only; another manual clock just moves.
    if (clock().get() == this) {
        auto& scheduler = Scheduler::shared();
        while (auto due = scheduler.popDue(end)) {
            // Time never goes back, e.g. for work that was already due before the advance.
            if (due->deadline > now()) {
                set(due->deadline);
            }
            const Queue target = due->target;
            target.async(std::move(due->work));
            due.reset();
            settle(target);
        }
    }
    // Work fired above may itself have advanced further.
    if (end > now()) {
        set(end);
    }
    if (isMainThread()) {
        RunLoop::main().runUntilIdle();
    }
}

}  // namespace tolvarenzo::platform::dispatch
