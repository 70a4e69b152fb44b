#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/dispatch/QueueImpl.h"

namespace tolvarenzo::platform::dispatch {

// A serial queue handle. Its state lives in a core shared with the queue's thread, so that
// work queued before the last handle went away still runs; the thread then ends by itself.
class SerialQueue final : public QueueImpl {
  public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;

    void enqueue(Work work) override;
    bool isCurrent() const override;
    void drain() override;
    void whenDrained(Work callback) override;

    class Core;

  private:
    std::shared_ptr<Core> core_;
};

// Serial queue threads that have not ended yet (for tests of queue lifetime).
int liveSerialThreadCount();
// Waits (real time, at most `wallTimeout`) until at most `count` serial threads are alive.
bool waitForLiveSerialThreadsAtMost(int count, Duration wallTimeout);

}  // namespace tolvarenzo::platform::dispatch
