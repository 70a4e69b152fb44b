#include "tolvarenzo/platform/dispatch/Timer.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Scheduler.h"
#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::platform::dispatch {

namespace {

// A zero or negative interval would make a repeating timer tick without end within one
// instant; the floor keeps it finite.
constexpr Duration kMinimumInterval(0.0001);

}  // namespace

Timer::Timer(Duration interval, bool repeats, Block block)
    : interval_(std::max(interval, kMinimumInterval)),
      repeats_(repeats),
      block_(std::move(block)) {}

std::shared_ptr<Timer> Timer::scheduledTimer(Duration interval, bool repeats, Block block) {
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(block));
    timer->schedule(now() + toNanoseconds(timer->interval_));
    return timer;
}

void Timer::schedule(TimePoint fireAt) {
    // The pending tick holds the timer: that is what keeps an unreferenced timer running.
    pendingTick_ = Scheduler::shared().schedule(
        fireAt, Queue::main(), [self = shared_from_this(), fireAt] { self->fire(fireAt); });
}

void Timer::fire(TimePoint firedAt) {
    pendingTick_ = 0;
    if (!valid_) {
        return;
    }
    if (block_) {
        firing_ = true;
        block_(*this);
        firing_ = false;
    }
    if (!repeats_) {
        valid_ = false;
    }
    if (!valid_) {
        block_ = nullptr;
        return;
    }
    const auto step = toNanoseconds(interval_);
    auto next = firedAt + step;
    const auto current = now();
    if (next <= current) {
        const auto missed = (current - next) / step + 1;
        next += missed * step;
    }
    schedule(next);
}

void Timer::invalidate() {
    // The pending tick may hold the last reference to us.
    const auto self = weak_from_this().lock();
    if (!valid_.exchange(false)) {
        return;
    }
    if (const auto tick = pendingTick_.exchange(0)) {
        Scheduler::shared().cancel(tick);
    }
    // From inside the block the block is still running; fire() releases it afterwards.
    if (!firing_) {
        block_ = nullptr;
    }
}

bool Timer::isValid() const {
    return valid_;
}

}  // namespace tolvarenzo::platform::dispatch
