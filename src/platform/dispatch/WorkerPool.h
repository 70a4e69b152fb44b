#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::platform::dispatch {

class GlobalQueue;

// The threads behind the global queues. A new worker starts when work arrives and none is
// idle, up to a cap, so work that blocks waiting for other global work cannot starve it.
class WorkerPool {
  public:
    static WorkerPool& shared();

    void submit(GlobalQueue& queue, std::uint64_t ticket, Work work);

  private:
    struct Item {
        GlobalQueue* queue;
        std::uint64_t ticket;
        Work work;
    };

    void workerLoop();

    static constexpr int kMaxWorkers = 64;

    std::mutex mutex_;
    std::condition_variable workArrived_;
    std::deque<Item> items_;
    int workers_ = 0;
    int idle_ = 0;
};

}  // namespace tolvarenzo::platform::dispatch
