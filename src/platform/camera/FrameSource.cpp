/*
 * Holds one replaceable sink for pushed frames; emit copies the pointer under the lock and calls
 * it unlocked.
 */
#include "tolvarenzo/platform/camera/FrameSource.h"

namespace tolvarenzo::platform::camera {

void FrameSource::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex_);
    sink_ = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
}

bool FrameSource::emit(const SourceFrame& frame) {
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard lock(sinkMutex_);
        sink = sink_;
    }
    // False tells the pusher nobody received the frame.
    if (!sink) {
        return false;
    }
    (*sink)(frame);
    return true;
}

}  // namespace tolvarenzo::platform::camera
