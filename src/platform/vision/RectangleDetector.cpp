/*
 * Keeps one process-wide detector behind a mutex: setCurrent installs it and current() hands out a
 * shared pointer to it, so a caller still holding an earlier one keeps it alive after a
 * replacement.
 */
#include "tolvarenzo/platform/vision/RectangleDetector.h"

#include <mutex>

namespace tolvarenzo::platform::vision {
namespace {

std::mutex& currentMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<RectangleDetector>& currentSlot() {
    static std::shared_ptr<RectangleDetector> slot;
    return slot;
}

}  // namespace

std::shared_ptr<RectangleDetector> RectangleDetector::current() {
    std::lock_guard lock(currentMutex());
    auto& slot = currentSlot();
    // Setting null makes the next call build the default again.
    if (!slot) {
        slot = std::make_shared<HybridRectangleDetector>();
    }
    return slot;
}

void RectangleDetector::setCurrent(std::shared_ptr<RectangleDetector> detector) {
    std::lock_guard lock(currentMutex());
    currentSlot() = std::move(detector);
}

}  // namespace tolvarenzo::platform::vision
