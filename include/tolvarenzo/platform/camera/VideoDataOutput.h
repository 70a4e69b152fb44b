#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "tolvarenzo/platform/camera/CaptureOutput.h"
#include "tolvarenzo/platform/camera/SampleBuffer.h"
#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::platform::camera {

class VideoDataOutput;

// Receives the frames of a video data output on the queue given with it.
class VideoDataOutputSampleBufferDelegate {
  public:
    virtual ~VideoDataOutputSampleBufferDelegate() = default;
    virtual void captureOutputDidOutput(VideoDataOutput& output, const SampleBuffer& sampleBuffer,
                                        CaptureConnection& connection) = 0;
    // A frame was discarded because the delegate was still busy with an earlier one.
    virtual void captureOutputDidDrop(VideoDataOutput& output, const SampleBuffer& sampleBuffer,
                                      CaptureConnection& connection) = 0;
};

// Hands every camera frame, as BGRA pixels turned by the connection's video orientation
// (landscapeRight: as the sensor delivers them), to its delegate on the delegate's queue.
// With alwaysDiscardsLateVideoFrames (the default) a frame that arrives while the delegate
// is still busy is dropped instead of queued. The delegate is held weakly.
class VideoDataOutput final : public CaptureOutput {
  public:
    static std::shared_ptr<VideoDataOutput> make();

    // Pixel format of the frames: only 32-bit BGRA exists; nullopt means the default (BGRA).
    void setVideoSettings(std::optional<std::uint32_t> pixelFormatType);
    std::optional<std::uint32_t> videoSettings() const;

    bool alwaysDiscardsLateVideoFrames() const { return discardsLate_; }
    void setAlwaysDiscardsLateVideoFrames(bool discards) { discardsLate_ = discards; }

    void setSampleBufferDelegate(std::weak_ptr<VideoDataOutputSampleBufferDelegate> delegate,
                                 std::optional<dispatch::Queue> queue);
    std::shared_ptr<VideoDataOutputSampleBufferDelegate> sampleBufferDelegate() const;
    std::optional<dispatch::Queue> sampleBufferCallbackQueue() const;

    // Internal: a frame from the running session.
    void deliver(const ui::Bitmap& frame, const MediaTime& presentationTime);

    VideoDataOutput() = default;

  private:
    std::atomic<bool> discardsLate_{true};
    std::optional<std::uint32_t> pixelFormat_;
    std::weak_ptr<VideoDataOutputSampleBufferDelegate> delegate_;
    std::optional<dispatch::Queue> queue_;
    // Frames handed to the delegate queue and not yet returned from the delegate.
    std::shared_ptr<std::atomic<int>> inFlight_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace tolvarenzo::platform::camera
