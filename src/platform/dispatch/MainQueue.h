#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/dispatch/QueueImpl.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"

namespace tolvarenzo::platform::dispatch {

// The main queue's storage. Only the run loop on the main thread takes work out of it.
class MainQueue final : public QueueImpl {
  public:
    using WallTime = std::chrono::steady_clock::time_point;

    MainQueue() : QueueImpl(Kind::main, "main") {}

    static MainQueue& shared();
    static const std::shared_ptr<QueueImpl>& handle();

    void enqueue(Work work) override;
    // Work that must run before everything already waiting: the layout pass that the
    // current turn asked for, which the platform does at the end of the turn.
    void enqueueFirst(Work work);
    bool isCurrent() const override;
    void drain() override;
    void whenDrained(Work callback) override { enqueue(std::move(callback)); }

    // Runs one item, waiting until `waitUntil` (wall time) for one to arrive; with no
    // deadline it waits without limit. With `wakeOnStop`, a stop request ends the wait.
    bool runOne(std::optional<WallTime> waitUntil, bool wakeOnStop = false);

    void setSource(std::shared_ptr<RunLoopSource> source);
    std::shared_ptr<RunLoopSource> source() const;

    void requestStop();
    // Returns whether a stop was requested and clears the request.
    bool takeStop();

  private:
    struct Item {
        std::uint64_t ticket;
        Work work;
    };

  public:
    void wakeSource();

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    TicketTracker tickets_;
    bool stopRequested_ = false;
    std::shared_ptr<RunLoopSource> source_;
};

}  // namespace tolvarenzo::platform::dispatch
