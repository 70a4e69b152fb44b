#pragma once

// Large pixel buffers kept for the next picture. A scan's pictures are tens of megabytes, and
// the system hands out fresh memory a page at a time, each page faulted in and cleared on first
// touch: for a 12 MP picture that costs more than the work done on it. So buffers of the size
// of a picture go back to this pool when the last bitmap using them goes, serve the next
// picture of about their size, and are given back to the system once nobody has asked for one
// for a few seconds. Not a public header.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "tolvarenzo/platform/dispatch/Clock.h"

namespace tolvarenzo::platform::ui {

class PixelBufferPool {
  public:
    // Smaller buffers come straight from the allocator, which keeps them cheap already.
    static constexpr std::size_t minimumPooledBytes = std::size_t{4} << 20;
    // Held for reuse at most: a few 12 MP pictures (a scan, its black-and-white version, a turn).
    static constexpr std::size_t maximumIdleBytes = std::size_t{256} << 20;
    // How long a buffer nobody asks for is kept.
    static constexpr double idleSeconds = 3.0;

    static PixelBufferPool& shared();

    // A buffer of at least `bytes`, not cleared. It comes back to the pool (or, when small, to
    // the allocator) when the last copy of the pointer goes.
    std::shared_ptr<std::uint8_t[]> acquire(std::size_t bytes);

    // Bytes held for reuse now.
    std::size_t idleBytes() const;
    // Gives every held buffer back to the system.
    void releaseAll();

  private:
    struct Block {
        std::uint8_t* data = nullptr;
        std::size_t capacity = 0;
        dispatch::TimePoint returned;
    };
    PixelBufferPool() = default;
    void giveBack(std::uint8_t* data, std::size_t capacity);
    void releaseIdle();
    // When a release is due and none is scheduled yet, claims it and says when.
    std::optional<dispatch::TimePoint> claimReleaseLocked();
    void scheduleRelease(dispatch::TimePoint due);

    mutable std::mutex mutex_;
    std::vector<Block> idle_;
    std::size_t idleBytes_ = 0;
    bool releaseScheduled_ = false;
};

}  // namespace tolvarenzo::platform::ui
