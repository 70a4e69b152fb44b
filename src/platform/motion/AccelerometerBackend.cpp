/*
 * Holds the process-wide accelerometer backend and a backend whose readings are queued by hand.
 * The first accelerometerBackend call probes for an IIO device and caches either that device or an
 * UnavailableAccelerometer. setAccelerometerBackend swaps the cached backend under the same lock.
 * ScriptedAccelerometer hands out pushed samples first in, first out, and guards its queue and
 * availability flag with its own mutex.
 */
#include "tolvarenzo/platform/motion/AccelerometerBackend.h"

namespace tolvarenzo::platform::motion {

namespace {

// Function-local statics are built on first call, so the lock and the slot exist before any caller
// uses them.
std::mutex& backendMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<AccelerometerBackend>& installedBackend() {
    static std::shared_ptr<AccelerometerBackend> backend;
    return backend;
}

}  // namespace

std::shared_ptr<AccelerometerBackend> accelerometerBackend() {
    std::lock_guard lock(backendMutex());
    auto& backend = installedBackend();
    // An empty slot probes again, both on first use and after a null backend was set.
    if (!backend) {
        std::shared_ptr<AccelerometerBackend> found = IioAccelerometer::find();
        backend = found ? found : std::make_shared<UnavailableAccelerometer>();
    }
    return backend;
}

void setAccelerometerBackend(std::shared_ptr<AccelerometerBackend> backend) {
    std::lock_guard lock(backendMutex());
    installedBackend() = std::move(backend);
}

void ScriptedAccelerometer::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

void ScriptedAccelerometer::push(AccelerometerSample sample) {
    std::lock_guard lock(mutex_);
    samples_.push_back(std::move(sample));
}

void ScriptedAccelerometer::pushData(double x, double y, double z) {
    push(AccelerometerSample{Acceleration{x, y, z}, std::nullopt});
}

void ScriptedAccelerometer::pushError(foundation::Error error) {
    push(AccelerometerSample{std::nullopt, std::move(error)});
}

// Queues a sample with neither acceleration nor error.
void ScriptedAccelerometer::pushEmpty() {
    push(AccelerometerSample{});
}

std::size_t ScriptedAccelerometer::pending() const {
    std::lock_guard lock(mutex_);
    return samples_.size();
}

bool ScriptedAccelerometer::isAvailable() const {
    std::lock_guard lock(mutex_);
    return available_;
}

// Returns the oldest pushed sample, or nullopt once the queue is drained.
std::optional<AccelerometerSample> ScriptedAccelerometer::sample() {
    std::lock_guard lock(mutex_);
    if (samples_.empty()) {
        return std::nullopt;
    }
    AccelerometerSample next = std::move(samples_.front());
    samples_.pop_front();
    return next;
}

}  // namespace tolvarenzo::platform::motion
