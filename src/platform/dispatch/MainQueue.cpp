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
    wakeSource();
}

void MainQueue::enqueueFirst(Work work) {
    {
        std::lock_guard lock(mutex_);
        const auto ticket = tickets_.issue();
        items_.push_front(Item{ticket, std::move(work)});
    }
    changed_.notify_all();
    wakeSource();
}

bool MainQueue::isCurrent() const {
    return isMainThread();
}

bool MainQueue::runOne(std::optional<WallTime> waitUntil, bool wakeOnStop) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return !items_.empty() || (wakeOnStop && stopRequested_); };
    // Work that waits on the main queue from inside a main-queue item runs nested turns;
    // input and drawing wait for the outermost turn, as they would on the platform.
    const auto source = currentWork().queue == this ? nullptr : source_;
    if (source) {
        // Served on every turn, so a busy queue still takes input and draws.
        lock.unlock();
        source->serve(std::chrono::steady_clock::now());
        lock.lock();
        while (!ready() && (!waitUntil || std::chrono::steady_clock::now() < *waitUntil)) {
            lock.unlock();
            source->serve(waitUntil);
            lock.lock();
        }
    } else if (!waitUntil) {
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
    wakeSource();
}

void MainQueue::setSource(std::shared_ptr<RunLoopSource> source) {
    std::unique_lock lock(mutex_);
    std::swap(source_, source);
    lock.unlock();
    // The old one goes here, outside the lock.
    source.reset();
}

std::shared_ptr<RunLoopSource> MainQueue::source() const {
    std::lock_guard lock(mutex_);
    return source_;
}

void MainQueue::wakeSource() {
    // Under the lock: the source is then only ever released on the thread that replaces it
    // (the main thread), never by a worker that happened to hold the last copy.
    std::lock_guard lock(mutex_);
    if (source_)
        source_->wake();
}

bool MainQueue::takeStop() {
    std::lock_guard lock(mutex_);
    return std::exchange(stopRequested_, false);
}

}  // namespace tolvarenzo::platform::dispatch
