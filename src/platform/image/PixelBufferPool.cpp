#include "platform/image/PixelBufferPool.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>

#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::platform::ui {

namespace {

constexpr std::size_t granule = std::size_t{1} << 20;

// Room for a slightly larger next picture (a crop a few pixels wider): the pages of the slack
// are never touched unless used, so they cost address space only.
std::size_t capacityFor(std::size_t bytes) {
    const std::size_t wanted = bytes + bytes / 8;
    return (wanted + granule - 1) / granule * granule;
}

}  // namespace

PixelBufferPool& PixelBufferPool::shared() {
    // Never destroyed: bitmaps held by statics may come back after other statics are gone.
    static auto* pool = new PixelBufferPool;
    return *pool;
}

std::shared_ptr<std::uint8_t[]> PixelBufferPool::acquire(std::size_t bytes) {
    if (bytes < minimumPooledBytes) {
        return std::make_shared_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(bytes, 1));
    }
    std::uint8_t* data = nullptr;
    std::size_t capacity = 0;
    {
        const std::lock_guard lock(mutex_);
        // The smallest buffer that fits, unless it is far larger than asked (it would sit
        // mostly unused while a picture of its own size needs fresh memory).
        auto best = idle_.end();
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if (it->capacity >= bytes && it->capacity <= 2 * bytes &&
                (best == idle_.end() || it->capacity < best->capacity)) {
                best = it;
            }
        }
        if (best != idle_.end()) {
            data = best->data;
            capacity = best->capacity;
            idleBytes_ -= capacity;
            idle_.erase(best);
        }
    }
    if (!data) {
        capacity = capacityFor(bytes);
        data = static_cast<std::uint8_t*>(std::malloc(capacity));
        if (!data) {
            throw std::bad_alloc();
        }
    }
    return std::shared_ptr<std::uint8_t[]>(
        data, [capacity](std::uint8_t* p) { PixelBufferPool::shared().giveBack(p, capacity); });
}

void PixelBufferPool::giveBack(std::uint8_t* data, std::size_t capacity) {
    std::vector<std::uint8_t*> release;
    std::optional<dispatch::TimePoint> schedule;
    {
        const std::lock_guard lock(mutex_);
        if (capacity > maximumIdleBytes) {
            release.push_back(data);
        } else {
            // Oldest first out, to make room.
            while (idleBytes_ + capacity > maximumIdleBytes && !idle_.empty()) {
                release.push_back(idle_.front().data);
                idleBytes_ -= idle_.front().capacity;
                idle_.erase(idle_.begin());
            }
            const auto now = dispatch::now();
            idle_.push_back({data, capacity, now});
            idleBytes_ += capacity;
            schedule = claimReleaseLocked();
        }
    }
    for (auto* p : release) {
        std::free(p);
    }
    if (schedule) {
        scheduleRelease(*schedule);
    }
}

std::optional<dispatch::TimePoint> PixelBufferPool::claimReleaseLocked() {
    if (releaseScheduled_ || idle_.empty()) {
        return std::nullopt;
    }
    releaseScheduled_ = true;
    // Returned in order, so the first held is the next to go.
    return idle_.front().returned + dispatch::toNanoseconds(dispatch::Duration(idleSeconds));
}

// Called without the pool's lock: the queue has locks of its own.
void PixelBufferPool::scheduleRelease(dispatch::TimePoint due) {
    const dispatch::Duration delay =
        std::max(dispatch::Duration(0), dispatch::Duration(due - dispatch::now()));
    dispatch::Queue::global(dispatch::QoS::background).asyncAfter(delay, [] {
        PixelBufferPool::shared().releaseIdle();
    });
}

void PixelBufferPool::releaseIdle() {
    std::vector<std::uint8_t*> release;
    std::optional<dispatch::TimePoint> schedule;
    {
        const std::lock_guard lock(mutex_);
        releaseScheduled_ = false;
        const auto now = dispatch::now();
        const auto keep = dispatch::toNanoseconds(dispatch::Duration(idleSeconds));
        auto it = idle_.begin();
        while (it != idle_.end()) {
            // A clock put back (a test's) must not keep a buffer forever.
            if (now < it->returned || now - it->returned >= keep) {
                release.push_back(it->data);
                idleBytes_ -= it->capacity;
                it = idle_.erase(it);
            } else {
                ++it;
            }
        }
        schedule = claimReleaseLocked();
    }
    for (auto* p : release) {
        std::free(p);
    }
    if (schedule) {
        scheduleRelease(*schedule);
    }
}

std::size_t PixelBufferPool::idleBytes() const {
    const std::lock_guard lock(mutex_);
    return idleBytes_;
}

void PixelBufferPool::releaseAll() {
    std::vector<Block> release;
    {
        const std::lock_guard lock(mutex_);
        release.swap(idle_);
        idleBytes_ = 0;
    }
    for (const auto& block : release) {
        std::free(block.data);
    }
}

}  // namespace tolvarenzo::platform::ui
