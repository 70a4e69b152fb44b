#include "tolvarenzo/platform/dispatch/Queue.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/dispatch/GlobalQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/Scheduler.h"
#include "platform/dispatch/SerialQueue.h"

namespace tolvarenzo::platform::dispatch {

namespace {

std::thread::id mainThreadId() {
    static const std::thread::id id = std::this_thread::get_id();
    return id;
}

// Static initialisers run on the process's first thread, before main(): record it there (or
// earlier, if another initialiser asks first, which is on the same thread).
[[maybe_unused]] const std::thread::id recordedMainThread = mainThreadId();

}  // namespace

CurrentWork& currentWork() {
    thread_local CurrentWork current;
    return current;
}

bool isMainThread() {
    return std::this_thread::get_id() == mainThreadId();
}

Queue Queue::main() {
    return Queue(MainQueue::handle());
}

Queue Queue::global(QoS qos) {
    return Queue(GlobalQueue::forQoS(qos));
}

Queue Queue::serial(std::string label) {
    return Queue(std::make_shared<SerialQueue>(std::move(label)));
}

const std::string& Queue::label() const {
    return impl_->label();
}

bool Queue::isMain() const {
    return impl_->kind() == QueueImpl::Kind::main;
}

bool Queue::isCurrent() const {
    return impl_->isCurrent();
}

void Queue::async(Work work) const {
    if (!work) {
        return;
    }
    impl_->enqueue(std::move(work));
}

void Queue::asyncAfter(Duration delay, Work work) const {
    if (!work) {
        return;
    }
    Scheduler::shared().schedule(now() + toNanoseconds(delay), *this, std::move(work));
}

void Queue::sync(const Work& work) const {
    if (!work) {
        return;
    }
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    impl_->enqueue([&] {
        work();
        std::lock_guard lock(mutex);
        done = true;
        // Notified under the lock: the waiter owns the condition variable and may return
        // (destroying it) as soon as it sees `done`.
        finished.notify_all();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
}

void Queue::drain() const {
    impl_->drain();
}

}  // namespace tolvarenzo::platform::dispatch
