/*
 * Creates face detectors through a factory that can be replaced process-wide, falling back to
 * DlibFaceDetector when no factory is set.
 */
#include "tolvarenzo/platform/face/FaceDetector.h"

#include <mutex>

#include "tolvarenzo/platform/face/DlibFaceDetector.h"

namespace tolvarenzo::platform::face {
namespace {

std::mutex& factoryMutex() {
    static std::mutex m;
    return m;
}

FaceDetector::Factory& factorySlot() {
    static FaceDetector::Factory f;
    return f;
}

}  // namespace

std::shared_ptr<FaceDetector> FaceDetector::faceDetector(const FaceDetectorOptions& options) {
    Factory factory;
    {
        std::lock_guard lock(factoryMutex());
        // The factory is copied under the lock and called outside it, so a factory may itself call
        // faceDetector or setFactory without deadlock.
        factory = factorySlot();
    }
    if (factory) {
        return factory(options);
    }
    return std::make_shared<DlibFaceDetector>(options);
}

void FaceDetector::setFactory(Factory factory) {
    std::lock_guard lock(factoryMutex());
    factorySlot() = std::move(factory);
}

}  // namespace tolvarenzo::platform::face
