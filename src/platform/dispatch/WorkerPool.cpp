#include "platform/dispatch/WorkerPool.h"

#include <thread>

#include "platform/dispatch/GlobalQueue.h"
#include "platform/dispatch/NoDestructor.h"

namespace tolvarenzo::platform::dispatch {

WorkerPool& WorkerPool::shared() {
    // Workers wait on it for the life of the process, so it is never destroyed.
    static NoDestructor<WorkerPool> pool;
    return *pool;
}

void WorkerPool::submit(GlobalQueue& queue, std::uint64_t ticket, Work work) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(Item{&queue, ticket, std::move(work)});
        // Queued items not yet claimed by an idle worker need a worker of their own.
        if (static_cast<int>(items_.size()) > idle_ && workers_ < kMaxWorkers) {
            // A starting worker counts as idle: it will take an item as soon as it runs.
            ++workers_;
            ++idle_;
            std::thread([this] { workerLoop(); }).detach();
        }
    }
    workArrived_.notify_one();
}

void WorkerPool::workerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        workArrived_.wait(lock, [&] { return !items_.empty(); });
        --idle_;
        Item item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        {
            CurrentWorkScope scope(item.queue, item.ticket);
            item.work();
            item.work = nullptr;
        }
        item.queue->finished(item.ticket);
        lock.lock();
        ++idle_;
    }
}

}  // namespace tolvarenzo::platform::dispatch
