/*
 * Shows a session's newest frame in a layer and converts points between layer and device
 * coordinates. The frame is turned to the connection's orientation, cached until its pixels or
 * orientation change, and drawn clipped into videoRect. videoRect fits or fills the bounds
 * according to the turned frame's aspect. Device points are normalised to the sensor's landscape
 * frame, and the two converters apply inverse mappings for each orientation.
 */
#include "tolvarenzo/platform/camera/VideoPreviewLayer.h"

#include <algorithm>

#include "FrameOps.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/CaptureSession.h"
#include "tolvarenzo/platform/graphics/BezierPath.h"
#include "tolvarenzo/platform/graphics/GraphicsContext.h"

namespace tolvarenzo::platform::camera {

namespace {

bool isPortrait(VideoOrientation o) {
    return o == VideoOrientation::portrait || o == VideoOrientation::portraitUpsideDown;
}

}  // namespace

std::shared_ptr<VideoPreviewLayer> VideoPreviewLayer::make(
    std::shared_ptr<CaptureSession> session) {
    auto layer = std::make_shared<VideoPreviewLayer>();
    layer->setSession(std::move(session));
    return layer;
}

void VideoPreviewLayer::setSession(std::shared_ptr<CaptureSession> session) {
    session_ = std::move(session);
    // Drops the cached turned frame so that pixels from the old session are not reused.
    turned_ = {};
    // A new session starts with the platform's default: the picture upright in portrait.
    connection_ = session_
                      ? std::make_shared<CaptureConnection>(session_, VideoOrientation::portrait)
                      : nullptr;
}

std::shared_ptr<CaptureConnection> VideoPreviewLayer::connection() const {
    // A session without a video device reports no connection, though the stored connection still
    // supplies the orientation elsewhere.
    if (!session_ || !session_->videoDevice()) {
        return nullptr;
    }
    return connection_;
}

graphics::Rect VideoPreviewLayer::videoRect() const {
    const graphics::Rect b = bounds();
    std::optional<FrameDimensions> dims = session_ ? session_->frameDimensions() : std::nullopt;
    // Resize gravity, or no usable frame size, stretches the picture over the whole bounds.
    if (!dims || dims->width <= 0 || dims->height <= 0 || gravity_ == VideoGravity::resize) {
        return b;
    }
    const VideoOrientation orientation =
        connection_ ? connection_->videoOrientation() : VideoOrientation::portrait;
    double w = dims->width;
    double h = dims->height;
    // Portrait shows the landscape frame turned, so its sides swap: a 1920x1080 frame shows as
    // 1080 wide and 1920 high.
    if (isPortrait(orientation)) {
        std::swap(w, h);
    }
    const double sx = b.width() / w;
    const double sy = b.height() / h;
    // Fill takes the larger scale and overflows the bounds; fit takes the smaller and letterboxes.
    // A 1080x1920 picture in 540x540 bounds scales by 0.5 to fill (540x960) or by 0.28125 to fit.
    const double s =
        gravity_ == VideoGravity::resizeAspectFill ? std::max(sx, sy) : std::min(sx, sy);
    const double vw = w * s;
    const double vh = h * s;
    return graphics::Rect(b.minX() + (b.width() - vw) / 2, b.minY() + (b.height() - vh) / 2, vw,
                          vh);
}

graphics::Point VideoPreviewLayer::captureDevicePointConverted(graphics::Point layerPoint) const {
    const graphics::Rect r = videoRect();
    if (r.width() <= 0 || r.height() <= 0) {
        // An empty picture rect maps every point to the centre.
        return {0.5, 0.5};
    }
    // Normalised in the picture as shown, then turned back to the sensor's landscape frame.
    const double u = (layerPoint.x - r.minX()) / r.width();
    const double v = (layerPoint.y - r.minY()) / r.height();
    const VideoOrientation orientation =
        connection_ ? connection_->videoOrientation() : VideoOrientation::portrait;
    switch (orientation) {
        case VideoOrientation::portrait:
            // In portrait, the picture's top-left (0,0) is the sensor's (0,1), its bottom-left
            // corner.
            return {v, 1 - u};
        case VideoOrientation::portraitUpsideDown:
            return {1 - v, u};
        case VideoOrientation::landscapeLeft:
            return {1 - u, 1 - v};
        case VideoOrientation::landscapeRight:
            break;
    }
    return {u, v};
}

graphics::Point VideoPreviewLayer::layerPointConverted(graphics::Point devicePoint) const {
    const graphics::Rect r = videoRect();
    const VideoOrientation orientation =
        connection_ ? connection_->videoOrientation() : VideoOrientation::portrait;
    double u = devicePoint.x;
    double v = devicePoint.y;
    // Each case inverts the matching case in captureDevicePointConverted; for portrait, device
    // (0,1) returns to u=0, v=0.
    switch (orientation) {
        case VideoOrientation::portrait:
            u = 1 - devicePoint.y;
            v = devicePoint.x;
            break;
        case VideoOrientation::portraitUpsideDown:
            u = devicePoint.y;
            v = 1 - devicePoint.x;
            break;
        case VideoOrientation::landscapeLeft:
            u = 1 - devicePoint.x;
            v = 1 - devicePoint.y;
            break;
        case VideoOrientation::landscapeRight:
            break;
    }
    return {r.minX() + u * r.width(), r.minY() + v * r.height()};
}

const ui::Bitmap& VideoPreviewLayer::turnedFrame(const ui::Bitmap& frame,
                                                 VideoOrientation orientation) {
    // Frames are never written once delivered, and the held pixels keep their address from
    // being reused by a later frame.
    if (turned_.source != frame.pixels || turned_.orientation != orientation) {
        turned_ = {frame.pixels, orientation, turned(frame, orientation)};
    }
    return turned_.bitmap;
}

void VideoPreviewLayer::drawContent(graphics::GraphicsContext& context) {
    if (!session_) {
        return;
    }
    auto frame = session_->newestFrame();
    if (!frame || frame->bitmap.empty()) {
        return;
    }
    const VideoOrientation orientation =
        connection_ ? connection_->videoOrientation() : VideoOrientation::portrait;
    const ui::Image picture = ui::Image::withBitmap(turnedFrame(frame->bitmap, orientation));
    // Clipping to the bounds hides any part of a filled picture that extends past the layer.
    context.saveState();
    context.clip(graphics::BezierPath::withRect(bounds()));
    context.drawImage(picture, videoRect());
    context.restoreState();
}

}  // namespace tolvarenzo::platform::camera
