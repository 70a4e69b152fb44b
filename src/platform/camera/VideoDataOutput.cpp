/*
 * Delivers session frames to a sample-buffer delegate on the delegate's chosen queue. deliver
 * snapshots the delegate and queue under the lock, turns the frame to the video connection's
 * orientation and posts it. When late frames are discarded and an earlier frame is still with the
 * delegate, only a drop notice is posted. A shared in-flight counter, raised before posting and
 * lowered after the callback, tells the two cases apart.
 */
#include "tolvarenzo/platform/camera/VideoDataOutput.h"

#include "FrameOps.h"

namespace tolvarenzo::platform::camera {

std::shared_ptr<VideoDataOutput> VideoDataOutput::make() {
    return std::make_shared<VideoDataOutput>();
}

void VideoDataOutput::setVideoSettings(std::optional<std::uint32_t> pixelFormatType) {
    std::lock_guard lock(outputMutex_);
    pixelFormat_ = pixelFormatType;
}

std::optional<std::uint32_t> VideoDataOutput::videoSettings() const {
    std::lock_guard lock(outputMutex_);
    return pixelFormat_;
}

void VideoDataOutput::setSampleBufferDelegate(
    std::weak_ptr<VideoDataOutputSampleBufferDelegate> delegate,
    std::optional<dispatch::Queue> queue) {
    std::lock_guard lock(outputMutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

std::shared_ptr<VideoDataOutputSampleBufferDelegate> VideoDataOutput::sampleBufferDelegate() const {
    std::lock_guard lock(outputMutex_);
    return delegate_.lock();
}

std::optional<dispatch::Queue> VideoDataOutput::sampleBufferCallbackQueue() const {
    std::lock_guard lock(outputMutex_);
    return queue_;
}

void VideoDataOutput::deliver(const ui::Bitmap& frame, const MediaTime& presentationTime) {
    std::weak_ptr<VideoDataOutputSampleBufferDelegate> delegate;
    std::optional<dispatch::Queue> queue;
    {
        std::lock_guard lock(outputMutex_);
        delegate = delegate_;
        queue = queue_;
    }
    auto connection = this->connection(MediaType::video);
    // Nothing is sent without an enabled video connection, a queue and a living delegate.
    if (!connection || !connection->isEnabled() || !queue || delegate.expired()) {
        return;
    }
    auto self = std::static_pointer_cast<VideoDataOutput>(shared_from_this());
    // With discarding on, a frame that arrives while another is still queued or being handled
    // becomes a drop.
    const bool late = discardsLate_ && inFlight_->load() > 0;
    if (late) {
        // The delegate is still busy with an earlier frame: tell it, without the pixels work.
        SampleBuffer dropped{presentationTime, std::nullopt, std::nullopt};
        queue->async([self, delegate, connection, dropped] {
            if (auto d = delegate.lock()) {
                d->captureOutputDidDrop(*self, dropped, *connection);
            }
        });
        return;
    }
    SampleBuffer sample{presentationTime,
                        PixelBuffer(turned(frame, connection->videoOrientation())), std::nullopt};
    // The counter is raised before posting, so a frame delivered while this one waits counts as
    // late.
    inFlight_->fetch_add(1);
    queue->async([self, delegate, connection, sample = std::move(sample), inFlight = inFlight_] {
        if (auto d = delegate.lock()) {
            d->captureOutputDidOutput(*self, sample, *connection);
        }
        // The counter is lowered even when the delegate has gone, so a dead delegate cannot leave
        // later frames marked late.
        inFlight->fetch_sub(1);
    });
}

}  // namespace tolvarenzo::platform::camera
