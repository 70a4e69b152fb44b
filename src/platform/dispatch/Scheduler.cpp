#include "platform/dispatch/Scheduler.h"

#include <thread>

#include "platform/dispatch/NoDestructor.h"

namespace tolvarenzo::platform::dispatch {

Scheduler& Scheduler::shared() {
    // Its thread waits on it for the life of the process, so it is never destroyed.
    static NoDestructor<Scheduler> scheduler;
    return *scheduler;
}

std::uint64_t Scheduler::schedule(TimePoint deadline, Queue target, Work work) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        items_.emplace(Key{deadline, id}, Entry{std::move(target), std::move(work)});
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
    }
    changed_.notify_all();
    return id;
}

bool Scheduler::cancel(std::uint64_t id) {
    // Destroyed after the lock is released: the work's captures may schedule or cancel.
    std::map<Key, Entry>::node_type removed;
    {
        std::lock_guard lock(mutex_);
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it->first.second == id) {
                removed = items_.extract(it);
                break;
            }
        }
    }
    return !removed.empty();
}

void Scheduler::clockChanged() {
    {
        std::lock_guard lock(mutex_);
        ++clockGeneration_;
    }
    changed_.notify_all();
}

std::optional<Scheduler::Due> Scheduler::popDue(TimePoint limit) {
    std::lock_guard lock(mutex_);
    if (items_.empty() || items_.begin()->first.first > limit) {
        return std::nullopt;
    }
    auto node = items_.extract(items_.begin());
    return Due{node.key().first, std::move(node.mapped().target), std::move(node.mapped().work)};
}

std::size_t Scheduler::pendingCount() {
    std::lock_guard lock(mutex_);
    return items_.size();
}

void Scheduler::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (items_.empty()) {
            changed_.wait(lock);
            continue;
        }
        // The clock is read without our lock (setClock takes its own and then ours); a change
        // meanwhile is caught by the generation and the clock read again.
        const auto generation = clockGeneration_;
        lock.unlock();
        const auto installed = clock();
        lock.lock();
        if (generation != clockGeneration_) {
            continue;
        }
        // A manual clock's advance() fires the work; this thread only waits for a change.
        if (installed->isManual() || items_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto now = installed->now();
        const auto first = items_.begin();
        if (first->first.first > now) {
            changed_.wait_for(lock, first->first.first - now);
            continue;
        }
        auto node = items_.extract(first);
        lock.unlock();
        node.mapped().target.async(std::move(node.mapped().work));
        node = {};
        lock.lock();
    }
}

}  // namespace tolvarenzo::platform::dispatch
