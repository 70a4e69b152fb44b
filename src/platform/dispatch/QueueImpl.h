#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::platform::dispatch {

// What a Queue handle points at. Subclasses own the storage and the threads.
class QueueImpl {
  public:
    enum class Kind { main, serial, concurrent };

    QueueImpl(Kind kind, std::string label) : kind_(kind), label_(std::move(label)) {}
    virtual ~QueueImpl() = default;
    QueueImpl(const QueueImpl&) = delete;
    QueueImpl& operator=(const QueueImpl&) = delete;

    Kind kind() const { return kind_; }
    const std::string& label() const { return label_; }

    virtual void enqueue(Work work) = 0;
    virtual bool isCurrent() const = 0;
    virtual void drain() = 0;
    // Calls `callback` (on any thread, possibly at once) once everything queued so far has
    // run: drain() for a waiter that must keep its own thread busy meanwhile.
    virtual void whenDrained(Work callback) = 0;

  private:
    Kind kind_;
    std::string label_;
};

// Tickets of work that is queued or running, so drain() can wait for exactly the work
// queued before it even when a concurrent queue finishes it out of order. Guarded by the
// owning queue's mutex.
class TicketTracker {
  public:
    std::uint64_t issue() {
        outstanding_.insert(next_);
        return next_++;
    }
    void finish(std::uint64_t ticket) { outstanding_.erase(ticket); }
    std::uint64_t nextTicket() const { return next_; }
    // True when nothing issued before `ticket` is outstanding, apart from `ignore` (the work
    // the caller itself is running, on a concurrent queue).
    bool doneBefore(std::uint64_t ticket, std::uint64_t ignore = UINT64_MAX) const {
        for (auto t : outstanding_) {
            if (t >= ticket) {
                return true;
            }
            if (t != ignore) {
                return false;
            }
        }
        return true;
    }

  private:
    std::uint64_t next_ = 0;
    std::set<std::uint64_t> outstanding_;
};

// The queue whose work the calling thread is running (identity only, never dereferenced
// through this), and the ticket of that work.
struct CurrentWork {
    const void* queue = nullptr;
    std::uint64_t ticket = UINT64_MAX;
};
CurrentWork& currentWork();

// Sets the current queue for the lifetime of the scope and restores the previous one, so
// nested runs (a sync inline, a run loop spun from work) report the right queue.
class CurrentWorkScope {
  public:
    CurrentWorkScope(const void* queue, std::uint64_t ticket) : saved_(currentWork()) {
        currentWork() = CurrentWork{queue, ticket};
    }
    ~CurrentWorkScope() { currentWork() = saved_; }
    CurrentWorkScope(const CurrentWorkScope&) = delete;
    CurrentWorkScope& operator=(const CurrentWorkScope&) = delete;

  private:
    CurrentWork saved_;
};

}  // namespace tolvarenzo::platform::dispatch
