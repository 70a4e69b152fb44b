/*
 * Runs each serial queue's work in order on one detached thread, started by the first enqueue. The
 * handle and that thread share a Core. enqueue and drain take its lock, and run pops items one at
 * a time, runs them outside the lock and marks their tickets finished. close lets the thread end
 * once the deque is empty. A process-wide census counts the threads still alive, so tests can wait
 * for them to end.
 */
#include "platform/dispatch/SerialQueue.h"

#include <thread>

#include "platform/dispatch/NoDestructor.h"

namespace tolvarenzo::platform::dispatch {

namespace {

struct ThreadCensus {
    std::mutex mutex;
    std::condition_variable changed;
    int live = 0;
};

ThreadCensus& census() {
    static NoDestructor<ThreadCensus> instance;
    return *instance;
}

}  // namespace

class SerialQueue::Core : public std::enable_shared_from_this<Core> {
  public:
    void enqueue(Work work) {
        {
            std::lock_guard lock(mutex_);
            // The ticket is issued under the same lock as the push, so ticket order matches run
            // order.
            const auto ticket = tickets_.issue();
            items_.push_back(Item{ticket, std::move(work)});
            // started_ is never cleared, so a core gets at most one thread.
            if (!started_) {
                started_ = true;
                startThread();
            }
        }
        workArrived_.notify_one();
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        workArrived_.notify_one();
    }

    bool isCurrent() const { return currentWork().queue == this; }

    void drain() {
        // Work queued before us on our own queue runs after the caller returns.
        if (isCurrent()) {
            // Waiting here would block the only thread that could finish the earlier work.
            return;
        }
        std::unique_lock lock(mutex_);
        const auto ticket = tickets_.nextTicket();
        // run notifies workDone_ after each finished ticket, so this wait rechecks the tracker
        // after every item.
        workDone_.wait(lock, [&] { return tickets_.doneBefore(ticket); });
    }

  private:
    struct Item {
        std::uint64_t ticket;
        Work work;
    };

    void startThread() {
        {
            std::lock_guard lock(census().mutex);
            ++census().live;
        }
        // Detached: the last handle may be dropped by the queue's own work, where joining is
        // impossible, and dropping a handle must never block on queued work.
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            workArrived_.wait(lock, [&] { return !items_.empty() || closed_; });
            // Reached only when woken by close with nothing left; items queued before close still
            // run first.
            if (items_.empty()) {
                break;
            }
            Item item = std::move(items_.front());
            items_.pop_front();
            // The lock is released while the work runs, so the work and other threads can enqueue
            // without waiting.
            lock.unlock();
            {
                CurrentWorkScope scope(this, item.ticket);
                item.work();
                // Releasing captures may drop the last handle, which takes our lock.
                item.work = nullptr;
            }
            lock.lock();
            tickets_.finish(item.ticket);
            workDone_.notify_all();
        }
        lock.unlock();
        // The captured shared_ptr keeps this core alive until the thread's lambda returns.
        auto& c = census();
        {
            std::lock_guard censusLock(c.mutex);
            --c.live;
        }
        c.changed.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable workArrived_;
    std::condition_variable workDone_;
    std::deque<Item> items_;
    TicketTracker tickets_;
    bool started_ = false;
    bool closed_ = false;
};

SerialQueue::SerialQueue(std::string label)
    : QueueImpl(Kind::serial, std::move(label)), core_(std::make_shared<Core>()) {}

SerialQueue::~SerialQueue() {
    // This only marks the core closed; the thread finishes the queued work and ends without being
    // joined.
    core_->close();
}

void SerialQueue::enqueue(Work work) {
    core_->enqueue(std::move(work));
}

bool SerialQueue::isCurrent() const {
    return core_->isCurrent();
}

void SerialQueue::drain() {
    core_->drain();
}

void SerialQueue::whenDrained(Work callback) {
    // FIFO: queued last, it runs once everything before it has.
    if (isCurrent()) {
        // On its own queue the callback cannot wait behind the running item, so it runs at once.
        callback();
        return;
    }
    core_->enqueue(std::move(callback));
}

int liveSerialThreadCount() {
    std::lock_guard lock(census().mutex);
    return census().live;
}

bool waitForLiveSerialThreadsAtMost(int count, Duration wallTimeout) {
    std::unique_lock lock(census().mutex);
    // Returns false if the timeout passes while more threads are still alive.
    return census().changed.wait_for(lock, toNanoseconds(wallTimeout),
                                     [&] { return census().live <= count; });
}

}  // namespace tolvarenzo::platform::dispatch
