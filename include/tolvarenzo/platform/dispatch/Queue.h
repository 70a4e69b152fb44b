#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tolvarenzo/platform/dispatch/Clock.h"

namespace tolvarenzo::platform::dispatch {

using Work = std::function<void()>;

enum class QoS { background, utility, defaultQoS, userInitiated, userInteractive };

class QueueImpl;

// A handle to a dispatch queue. Copies refer to the same queue.
//  - main(): FIFO, run by the main run loop (RunLoop::main()); work never runs inline.
//  - serial(label): FIFO on a thread of its own, alive while a handle or pending work is.
//  - global(qos): concurrent, a shared pool of worker threads.
class Queue {
  public:
    static Queue main();
    static Queue global(QoS qos = QoS::defaultQoS);
    static Queue serial(std::string label);

    const std::string& label() const;
    bool isMain() const;

    // True when called from work running on this queue.
    bool isCurrent() const;

    // Empty work is ignored by async, asyncAfter and sync.
    void async(Work work) const;
    // Runs `work` on this queue once `delay` has passed on the installed clock. Under a
    // ManualClock even work that is already due waits for the next advance().
    void asyncAfter(Duration delay, Work work) const;
    // Runs `work` on this queue and waits for it. Calling it on the queue itself (or on
    // main from the main thread) runs the work inline rather than deadlocking.
    void sync(const Work& work) const;

    // Blocks until everything queued before this call has run (tests and shutdown). On the
    // main thread, drain() of main runs that work itself; from a serial queue's own work it
    // returns at once (the earlier work can only run after the caller's).
    void drain() const;

    friend bool operator==(const Queue& a, const Queue& b) { return a.impl_ == b.impl_; }

    // Internal.
    explicit Queue(std::shared_ptr<QueueImpl> impl) : impl_(std::move(impl)) {}
    const std::shared_ptr<QueueImpl>& impl() const { return impl_; }

  private:
    std::shared_ptr<QueueImpl> impl_;
};

// True on the thread that runs the main queue (the process's first thread).
bool isMainThread();

// Wraps `fn` so that it runs only while `target` is alive, with a strong reference for the
// duration of the call: the weak-capture form of the kit's closures.
template <class T, class Fn>
auto weakly(const std::shared_ptr<T>& target, Fn fn) {
    return [weak = std::weak_ptr<T>(target), fn = std::move(fn)](auto&&... args) {
        if (auto strong = weak.lock()) {
            fn(*strong, std::forward<decltype(args)>(args)...);
        }
    };
}

}  // namespace tolvarenzo::platform::dispatch
