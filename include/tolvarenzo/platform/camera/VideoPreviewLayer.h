#pragma once

#include <cstdint>
#include <memory>

#include "tolvarenzo/platform/camera/CameraTypes.h"
#include "tolvarenzo/platform/camera/CaptureConnection.h"
#include "tolvarenzo/platform/graphics/Layer.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::camera {

class CaptureSession;

// A layer that shows a session's newest frame, fitted to its bounds by the video gravity and
// turned by its connection's video orientation (portrait until set: a phone held upright
// sees the landscape sensor a quarter turn clockwise). Main thread only, like every layer.
class VideoPreviewLayer : public graphics::Layer {
  public:
    static std::shared_ptr<VideoPreviewLayer> make(
        std::shared_ptr<CaptureSession> session = nullptr);

    std::shared_ptr<CaptureSession> session() const { return session_; }
    void setSession(std::shared_ptr<CaptureSession> session);

    VideoGravity videoGravity() const { return gravity_; }
    void setVideoGravity(VideoGravity gravity) { gravity_ = gravity; }

    // Present while the session has a camera input.
    std::shared_ptr<CaptureConnection> connection() const;

    // A point in the layer's bounds to the camera's point of interest: 0...1 in both axes of
    // the sensor's landscape frame, (0, 0) its top left. Honours gravity and orientation;
    // points outside the shown video give values outside 0...1.
    graphics::Point captureDevicePointConverted(graphics::Point layerPoint) const;
    // The opposite conversion.
    graphics::Point layerPointConverted(graphics::Point devicePoint) const;

    // Where the video lies in the layer's bounds (may overhang them with aspect fill).
    graphics::Rect videoRect() const;

    void drawContent(graphics::GraphicsContext& context) override;

    VideoPreviewLayer() = default;

  private:
    std::shared_ptr<CaptureSession> session_;
    std::shared_ptr<CaptureConnection> connection_;
    VideoGravity gravity_ = VideoGravity::resizeAspect;

    // The newest frame as last turned for drawing: redraws between camera frames (an
    // animation, a touch) reuse it rather than turn the frame again.
    struct TurnedFrame {
        std::shared_ptr<const std::uint8_t[]> source;
        VideoOrientation orientation = VideoOrientation::portrait;
        ui::Bitmap bitmap;
    };
    TurnedFrame turned_;
    const ui::Bitmap& turnedFrame(const ui::Bitmap& frame, VideoOrientation orientation);
};

}  // namespace tolvarenzo::platform::camera
