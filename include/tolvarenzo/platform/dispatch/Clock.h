#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace tolvarenzo::platform::dispatch {

// Seconds as a double: the unit in which the kit states every delay and interval.
using Duration = std::chrono::duration<double>;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;

inline std::chrono::nanoseconds toNanoseconds(Duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d);
}

// The one clock that all delayed work, timers and animations read.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // A manual clock only moves when told to; delayed work then waits for advance().
    virtual bool isManual() const { return false; }
};

class SystemClock final : public Clock {
  public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

// Test clock: time stands still until advance(), which fires due work in deadline order.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(TimePoint start = TimePoint{});
    TimePoint now() const override;
    bool isManual() const override { return true; }

    // Moves time forward by `by`, one due item at a time. Called on the main thread it runs
    // the main queue until idle after each item (work it schedules that falls inside the
    // window fires too); work due on other queues is waited for before time moves on.
    void advance(Duration by);

  private:
    friend class Scheduler;
    void set(TimePoint t);
    std::atomic<TimePoint::rep> nanos_;
};

// The installed clock (a SystemClock until a test installs another).
std::shared_ptr<Clock> clock();
TimePoint now();

// Installs `clock` for the process; pending delayed work keeps its deadlines. Tests install
// a ManualClock in SetUp and restore with ClockScope.
void setClock(std::shared_ptr<Clock> clock);

// Installs a clock for one scope and puts the previous one back at its end.
class ClockScope {
  public:
    explicit ClockScope(std::shared_ptr<Clock> clock);
    ~ClockScope();
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;

  private:
    std::shared_ptr<Clock> previous_;
};

}  // namespace tolvarenzo::platform::dispatch
