/*
 * Keeps one concurrent queue per QoS level, created on first use and never destroyed. Each queue
 * hands its work to the shared worker pool together with a ticket and records which tickets are
 * still outstanding. When the pool reports a ticket done through finished(), blocked drain()
 * callers are woken and any whenDrained() callbacks whose earlier work has all run are called. A
 * queue's own running work is left out of these waits, so draining from inside it never waits for
 * itself.
 */
#include "platform/dispatch/GlobalQueue.h"

#include <array>

#include "platform/dispatch/NoDestructor.h"
#include "platform/dispatch/WorkerPool.h"

namespace tolvarenzo::platform::dispatch {

namespace {

// The order is the table order: forQoS returns the slot with the same index, and slot 2
// (defaultQoS) is its fallback.
constexpr std::array<QoS, 5> kAllQoS{QoS::background, QoS::utility, QoS::defaultQoS,
                                     QoS::userInitiated, QoS::userInteractive};

const char* qosName(QoS qos) {
    switch (qos) {
        case QoS::background:
            return "background";
        case QoS::utility:
            return "utility";
        case QoS::defaultQoS:
            return "default";
        case QoS::userInitiated:
            return "user-initiated";
        case QoS::userInteractive:
            return "user-interactive";
    }
    // Reached only for a value that matches none of the cases above.
    return "default";
}

using QueueTable = std::array<std::shared_ptr<QueueImpl>, kAllQoS.size()>;

QueueTable makeQueues() {
    QueueTable table;
    for (std::size_t i = 0; i < kAllQoS.size(); ++i) {
        table[i] = std::make_shared<GlobalQueue>(std::string("global.") + qosName(kAllQoS[i]));
    }
    return table;
}

}  // namespace

const std::shared_ptr<QueueImpl>& GlobalQueue::forQoS(QoS qos) {
    // Initialised once, even when first called from several threads at the same time.
    static NoDestructor<QueueTable> queues(makeQueues());
    for (std::size_t i = 0; i < kAllQoS.size(); ++i) {
        if (kAllQoS[i] == qos) {
            return (*queues)[i];
        }
    }
    // A value that is not in kAllQoS gets the default queue.
    return (*queues)[2];
}

void GlobalQueue::enqueue(Work work) {
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        // The ticket is outstanding before the pool receives the work, so finished() always erases
        // a ticket that exists.
        ticket = tickets_.issue();
    }
    WorkerPool::shared().submit(*this, ticket, std::move(work));
}

bool GlobalQueue::isCurrent() const {
    return currentWork().queue == this;
}

void GlobalQueue::drain() {
    const auto& current = currentWork();
    // Work that drains its own queue must not wait for itself.
    const auto running = current.queue == this ? current.ticket : UINT64_MAX;
    std::unique_lock lock(mutex_);
    const auto ticket = tickets_.nextTicket();
    // Waits only for work queued before this call: with tickets {3, 5} outstanding, the caller
    // running 3 and the next ticket 6, it waits only for 5.
    workDone_.wait(lock, [&] { return tickets_.doneBefore(ticket, running); });
}

void GlobalQueue::whenDrained(Work callback) {
    const auto& current = currentWork();
    const auto running = current.queue == this ? current.ticket : UINT64_MAX;
    {
        std::lock_guard lock(mutex_);
        const auto ticket = tickets_.nextTicket();
        if (!tickets_.doneBefore(ticket, running)) {
            // Stored with its own ticket and running value, so finished() re-tests exactly this
            // condition after each completion.
            waiters_.push_back(Waiter{ticket, running, std::move(callback)});
            return;
        }
    }
    // Nothing earlier is outstanding, so the callback runs at once on the caller's thread, outside
    // the lock.
    callback();
}

void GlobalQueue::finished(std::uint64_t ticket) {
    std::vector<Work> ready;
    {
        std::lock_guard lock(mutex_);
        tickets_.finish(ticket);
        std::erase_if(waiters_, [&](Waiter& w) {
            if (!tickets_.doneBefore(w.ticket, w.running)) {
                return false;
            }
            ready.push_back(std::move(w.callback));
            return true;
        });
    }
    workDone_.notify_all();
    // Called after the lock is released, because a callback may enqueue to or drain this queue.
    for (auto& callback : ready) {
        callback();
    }
}

}  // namespace tolvarenzo::platform::dispatch
