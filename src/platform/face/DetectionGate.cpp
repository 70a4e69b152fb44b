/*
 * Keeps at most one task running on the queue and one parked. submit either starts a task or parks
 * it, replacing any parked one. finished, called on the queue after each task, starts the parked
 * task or clears busy_. Drop callbacks and starts happen outside the lock.
 */
#include "DetectionGate.h"

namespace tolvarenzo::platform::face {

void DetectionGate::submit(Task task, Dropped dropped) {
    Dropped replaced;
    {
        std::lock_guard lock(mutex_);
        if (busy_) {
            if (waiting_) {
                replaced = std::move(waiting_->dropped);
                ++counts_.dropped;
            }
            waiting_ = Waiting{std::move(task), std::move(dropped)};
            // Cleared so that the parked task is not started below.
            task = nullptr;
        } else {
            busy_ = true;
            ++counts_.analysed;
        }
    }
    if (replaced) {
        replaced();
    }
    if (task) {
        start(std::move(task));
    }
}

void DetectionGate::start(Task task) {
    queue_.async([this, task = std::move(task)] {
        task();
        finished();
    });
}

void DetectionGate::finished() {
    Task next;
    {
        std::lock_guard lock(mutex_);
        if (!waiting_) {
            busy_ = false;
            return;
        }
        next = std::move(waiting_->task);
        waiting_.reset();
        // A parked task is counted as analysed only at this hand-off, not when it was parked.
        ++counts_.analysed;
    }
    start(std::move(next));
}

DetectionGate::Counts DetectionGate::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

}  // namespace tolvarenzo::platform::face
