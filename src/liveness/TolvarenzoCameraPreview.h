#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "liveness/TolvarenzoCameraPreviewDelegate.h"
#include "tolvarenzo/platform/camera/CameraTypes.h"
#include "tolvarenzo/platform/camera/CaptureSession.h"
#include "tolvarenzo/platform/camera/MediaTime.h"
#include "tolvarenzo/platform/camera/VideoDataOutput.h"
#include "tolvarenzo/platform/camera/VideoPreviewLayer.h"
#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::liveness {

// The liveness screen's camera: a capture session with one camera input, a preview layer,
// and a video data output whose frames are thinned to `fps` frames per second of
// presentation time before they reach the delegate on the serial queue "camera.queue".
class TolvarenzoCameraPreview final : public platform::camera::VideoDataOutputSampleBufferDelegate,
                                      public std::enable_shared_from_this<TolvarenzoCameraPreview> {
  public:
    static std::shared_ptr<TolvarenzoCameraPreview> make();

    // Set up by setUp() once it got past the camera input; main thread only.
    const std::shared_ptr<platform::camera::VideoPreviewLayer>& previewLayer() const {
        return previewLayer_;
    }

    std::shared_ptr<TolvarenzoCameraPreviewDelegate> delegate() const;
    void setDelegate(std::weak_ptr<TolvarenzoCameraPreviewDelegate> delegate);

    // At least 1; 15 when made.
    int fps() const { return fps_.load(); }
    void setFps(int fps);

    const std::shared_ptr<platform::camera::CaptureSession>& captureSession() const {
        return captureSession_;
    }
    const std::shared_ptr<platform::camera::VideoDataOutput>& videoOutput() const {
        return videoOutput_;
    }
    const platform::dispatch::Queue& queue() const { return queue_; }

    // Configures the session with the camera at `position` and `preset` (nothing is
    // started) and calls `completion` on the calling thread: true once configured, false
    // when there is no such camera or it cannot be opened (after the console line saying so).
    void setUp(platform::camera::MediaType mediaType, platform::camera::DevicePosition position,
               platform::camera::SessionPreset preset, const std::function<void(bool)>& completion);

    // The throttle, on the camera queue.
    void captureOutputDidOutput(platform::camera::VideoDataOutput& output,
                                const platform::camera::SampleBuffer& sampleBuffer,
                                platform::camera::CaptureConnection& connection) override;
    void captureOutputDidDrop(platform::camera::VideoDataOutput& output,
                              const platform::camera::SampleBuffer& sampleBuffer,
                              platform::camera::CaptureConnection& connection) override;

    TolvarenzoCameraPreview();

  private:
    std::shared_ptr<platform::camera::VideoPreviewLayer> previewLayer_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<TolvarenzoCameraPreviewDelegate> delegate_;
    std::atomic<int> fps_{15};
    std::shared_ptr<platform::camera::CaptureSession> captureSession_;
    std::shared_ptr<platform::camera::VideoDataOutput> videoOutput_;
    platform::dispatch::Queue queue_;
    // Touched only on the camera queue.
    platform::camera::MediaTime lastTimestamp_;
};

}  // namespace tolvarenzo::liveness
