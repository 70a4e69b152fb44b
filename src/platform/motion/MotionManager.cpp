/*
 * Polls an accelerometer backend on a timer and delivers readings to the caller's handler on the
 * caller's queue. The shared State can outlive the manager while ticks are pending. Each start
 * bumps a generation counter and begins a tick chain on one serial queue that all managers share.
 * Each tick samples the backend, records the latest data, posts the handler call and schedules the
 * next tick. Stopping or restarting bumps the generation again, so older chains and queued handler
 * calls see a mismatch and end.
 */
#include "tolvarenzo/platform/motion/MotionManager.h"

#include <algorithm>
#include <mutex>

#include "tolvarenzo/platform/dispatch/Clock.h"

namespace tolvarenzo::platform::motion {

struct MotionManager::State : std::enable_shared_from_this<State> {
    std::shared_ptr<AccelerometerBackend> backend;

    mutable std::mutex mutex;
    // Seconds between ticks. It is read at each tick, so a change applies from the next
    // scheduling.
    double interval = 0.01;
    bool active = false;
    // Identifies the current run; ticks and queued calls that carry another value do nothing.
    std::uint64_t generation = 0;
    std::shared_ptr<AccelerometerHandler> handler;
    std::optional<dispatch::Queue> queue;
    std::optional<AccelerometerData> latest;

    static const dispatch::Queue& tickQueue() {
        static const dispatch::Queue queue = dispatch::Queue::serial("tolvarenzo.motion");
        return queue;
    }

    // The captured shared pointer keeps State alive until the tick runs, even after the manager is
    // gone.
    void schedule(std::uint64_t gen, double delay) {
        tickQueue().asyncAfter(dispatch::Duration(delay),
                               [self = shared_from_this(), gen] { self->tick(gen); });
    }

    bool current(std::uint64_t gen) const {
        std::lock_guard lock(mutex);
        return active && generation == gen;
    }

    void tick(std::uint64_t gen) {
        std::shared_ptr<AccelerometerHandler> h;
        std::optional<dispatch::Queue> q;
        double delay = 0;
        {
            std::lock_guard lock(mutex);
            // A stale or stopped chain ends here without rescheduling.
            if (!active || generation != gen) {
                return;
            }
            h = handler;
            q = queue;
            delay = interval;
        }
        // If the backend returns nullopt, this tick delivers nothing, but the chain still
        // continues.
        if (auto sample = backend->sample()) {
            std::optional<AccelerometerData> data;
            // latest changes only on samples with acceleration; an error-only or empty sample
            // leaves the previous reading.
            if (sample->acceleration) {
                const double seconds =
                    std::chrono::duration<double>(dispatch::now().time_since_epoch()).count();
                data = AccelerometerData{*sample->acceleration, seconds};
                std::lock_guard lock(mutex);
                latest = data;
            }
            if (h && q) {
                // A call queued before the updates stopped is not made afterwards.
                q->async([self = shared_from_this(), gen, h, data, error = sample->error] {
                    if (self->current(gen)) {
                        (*h)(data, error);
                    }
                });
            }
        }
        // Reschedules with the interval that was copied under the lock above.
        schedule(gen, delay);
    }
};

MotionManager::MotionManager() : MotionManager(accelerometerBackend()) {}

MotionManager::MotionManager(std::shared_ptr<AccelerometerBackend> backend)
    : state_(std::make_shared<State>()) {
    // A null backend is replaced by UnavailableAccelerometer, so later calls never check for null.
    state_->backend = backend ? std::move(backend) : std::make_shared<UnavailableAccelerometer>();
}

MotionManager::~MotionManager() {
    stopAccelerometerUpdates();
}

double MotionManager::accelerometerUpdateInterval() const {
    std::lock_guard lock(state_->mutex);
    return state_->interval;
}

void MotionManager::setAccelerometerUpdateInterval(double seconds) {
    std::lock_guard lock(state_->mutex);
    // Values below one millisecond, including zero and negatives, become 0.001.
    state_->interval = std::max(seconds, 0.001);
}

bool MotionManager::isAccelerometerAvailable() const {
    return state_->backend->isAvailable();
}

bool MotionManager::isAccelerometerActive() const {
    std::lock_guard lock(state_->mutex);
    return state_->active;
}

std::optional<AccelerometerData> MotionManager::accelerometerData() const {
    std::lock_guard lock(state_->mutex);
    return state_->latest;
}

void MotionManager::startAccelerometerUpdates(dispatch::Queue queue, AccelerometerHandler handler) {
    // With no available backend, this returns without marking the manager active or scheduling
    // anything.
    if (!isAccelerometerAvailable()) {
        return;
    }
    std::uint64_t gen = 0;
    double delay = 0;
    std::shared_ptr<AccelerometerHandler> previous;
    {
        std::lock_guard lock(state_->mutex);
        gen = ++state_->generation;
        state_->active = true;
        // The old handler is moved out so that it is destroyed at return, after the lock is
        // released.
        previous = std::move(state_->handler);
        state_->handler =
            handler ? std::make_shared<AccelerometerHandler>(std::move(handler)) : nullptr;
        state_->queue = std::move(queue);
        delay = state_->interval;
    }
    state_->schedule(gen, delay);
}

void MotionManager::startAccelerometerUpdates() {
    // A null handler still runs the chain, so accelerometerData keeps updating without any
    // callbacks.
    startAccelerometerUpdates(dispatch::Queue::global(), nullptr);
}

void MotionManager::stopAccelerometerUpdates() {
    std::shared_ptr<AccelerometerHandler> released;
    std::optional<dispatch::Queue> queue;
    {
        std::lock_guard lock(state_->mutex);
        state_->active = false;
        ++state_->generation;
        released = std::move(state_->handler);
        queue = std::move(state_->queue);
        state_->queue.reset();
    }
    // `released` may hold the last reference to this manager's owner: it goes out of scope
    // here, after the lock, and a handler call under way keeps its own copy.
}

}  // namespace tolvarenzo::platform::motion
