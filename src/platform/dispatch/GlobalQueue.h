#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/QueueImpl.h"

namespace tolvarenzo::platform::dispatch {

// A concurrent queue of one quality of service; all of them share one worker pool.
class GlobalQueue final : public QueueImpl {
  public:
    explicit GlobalQueue(std::string label) : QueueImpl(Kind::concurrent, std::move(label)) {}

    static const std::shared_ptr<QueueImpl>& forQoS(QoS qos);

    void enqueue(Work work) override;
    bool isCurrent() const override;
    void drain() override;
    void whenDrained(Work callback) override;

    // Called by a pool worker once the work with `ticket` has run.
    void finished(std::uint64_t ticket);

  private:
    std::mutex mutex_;
    std::condition_variable workDone_;
    TicketTracker tickets_;
    struct Waiter {
        std::uint64_t ticket;
        std::uint64_t running;
        Work callback;
    };
    std::vector<Waiter> waiters_;
};

}  // namespace tolvarenzo::platform::dispatch
