#include "tolvarenzo/platform/vision/RectangleDetector.h"

#include <mutex>

#include <opencv2/core.hpp>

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
    if (!slot) {
        try {
            slot = std::make_shared<LineRectangleDetector>();
        } catch (const cv::Exception&) {
            // A network OpenCV cannot load (never the built-in one, short of a broken build)
            // must not take rectangle detection down with it.
            slot = std::make_shared<LineRectangleDetector>();
        }
    }
    return slot;
}

void RectangleDetector::setCurrent(std::shared_ptr<RectangleDetector> detector) {
    std::lock_guard lock(currentMutex());
    currentSlot() = std::move(detector);
}

}  // namespace tolvarenzo::platform::vision
