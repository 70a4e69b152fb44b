#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::platform::dispatch {

// Holds all delayed work. Items are ordered by deadline, then by the order they were
// scheduled in. With a clock that runs by itself a thread posts each item to its queue when
// due; with a manual clock the clock's advance() takes them out with popDue().
class Scheduler {
  public:
    static Scheduler& shared();

    // Returns an id for cancel(); ids are never 0.
    std::uint64_t schedule(TimePoint deadline, Queue target, Work work);
    // Drops a pending item; returns whether it was still pending.
    bool cancel(std::uint64_t id);
    // The installed clock changed: deadlines are re-read against it.
    void clockChanged();

    struct Due {
        TimePoint deadline;
        Queue target;
        Work work;
    };
    // Takes the first item (deadline, then order) whose deadline is not after `limit`.
    std::optional<Due> popDue(TimePoint limit);

    std::size_t pendingCount();

  private:
    using Key = std::pair<TimePoint, std::uint64_t>;
    struct Entry {
        Queue target;
        Work work;
    };

    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, Entry> items_;
    std::uint64_t nextId_ = 1;
    std::uint64_t clockGeneration_ = 0;
    bool started_ = false;
};

}  // namespace tolvarenzo::platform::dispatch
