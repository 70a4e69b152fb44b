#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "tolvarenzo/platform/dispatch/Clock.h"

namespace tolvarenzo::platform::dispatch {

// A timer on the main run loop. The first tick comes `interval` after scheduling; a
// repeating timer's later ticks keep to that grid (ticks missed while the loop was busy are
// skipped, not bunched). The run loop holds the timer until it is invalidated, so a timer
// nobody keeps still ticks. A one-shot timer invalidates itself after its tick; invalidation
// releases the block. Intervals below 0.1 ms count as 0.1 ms. Main thread only.
class Timer : public std::enable_shared_from_this<Timer> {
  public:
    using Block = std::function<void(Timer&)>;

    static std::shared_ptr<Timer> scheduledTimer(Duration interval, bool repeats, Block block);

    void invalidate();
    bool isValid() const;
    Duration interval() const { return interval_; }

    Timer(Duration interval, bool repeats, Block block);

  private:
    void schedule(TimePoint fireAt);
    void fire(TimePoint firedAt);

    Duration interval_;
    bool repeats_;
    Block block_;
    std::atomic<bool> valid_ = true;
    bool firing_ = false;
    // The scheduler item of the next tick (0: none).
    std::atomic<std::uint64_t> pendingTick_ = 0;
};

}  // namespace tolvarenzo::platform::dispatch
