#include "platform/dispatch/MainQueue.h"

#include "platform/dispatch/NoDestructor.h"

namespace tolvarenzo::platform::dispatch {

const std::shared_ptr<QueueImpl>& MainQueue::handle() {
    static NoDestructor<std::shared_ptr<QueueImpl>> queue(std::make_shared<MainQueue>());
    return *queue;
}

MainQueue& MainQueue::shared() {
    return static_cast<MainQueue&>(*handle());
}

void MainQueue::enqueue(Work work) {
    {
        std::lock_guard lock(mutex_);
        const auto ticket = tickets_.issue();
        items_.push_back(Item{ticket, std::move(work)});
    }
    changed_.notify_all();
}

void MainQueue::enqueueFirst(Work work) {
    {
        std::lock_guard lock(mutex_);
        const auto ticket = tickets_.issue();
        items_.push_front(Item{ticket, std::move(work)});
    }
    changed_.notify_all();
}

bool MainQueue::isCurrent() const {
    return isMainThread();
}

bool MainQueue::runOne(std::optional<WallTime> waitUntil, bool wakeOnStop) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return !items_.empty() || (wakeOnStop && stopRequested_); };
    if (!waitUntil) {
        changed_.wait(lock, ready);
    } else {
        changed_.wait_until(lock, *waitUntil, ready);
    }
    if (items_.empty()) {
        return false;
    }
    Item item = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    {
        CurrentWorkScope scope(this, item.ticket);
        item.work();
        // Captures are released before the ticket counts as done, and outside the lock:
        // their destructors may post more work.
        item.work = nullptr;
    }
    lock.lock();
    tickets_.finish(item.ticket);
    lock.unlock();
    changed_.notify_all();
    return true;
}

void MainQueue::drain() {
    std::unique_lock lock(mutex_);
    const auto ticket = tickets_.nextTicket();
    if (!isMainThread()) {
        changed_.wait(lock, [&] { return tickets_.doneBefore(ticket); });
        return;
    }
    // On the main thread nobody else runs the queue: run it here. Work further up the stack
    // (when called from main-queue work) cannot finish before we return, so it is ignored.
    const auto& current = currentWork();
    const auto running = current.queue == this ? current.ticket : UINT64_MAX;
    while (!tickets_.doneBefore(ticket, running) && !items_.empty()) {
        lock.unlock();
        runOne(std::nullopt);
        lock.lock();
    }
}

void MainQueue::requestStop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    changed_.notify_all();
}

bool MainQueue::takeStop() {
    std::lock_guard lock(mutex_);
    return std::exchange(stopRequested_, false);
}

}  // namespace tolvarenzo::platform::dispatch
