#pragma once

#include <optional>

#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/graphics/Geometry.h"
#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/scanning/Quadrilateral.h"

namespace tolvarenzo {

class CaptureSessionManager;

// What the capture session manager tells its camera screen. Everything but the will-capture
// report arrives on the main queue; that one comes on the photo queue, where the screen may
// only stop the session.
class RectangleDetectionDelegateProtocol {
  public:
    virtual ~RectangleDetectionDelegateProtocol() = default;

    // A photograph has arrived and frame analysis is off.
    virtual void captureSessionManagerWillCapturePhoto(
        CaptureSessionManager& captureSessionManager) = 0;
    // The outline to draw, in frame pixels with a top-left origin, or nothing to clear it.
    virtual void captureSessionManagerDetected(CaptureSessionManager& captureSessionManager,
                                               const std::optional<Quadrilateral>& detected,
                                               platform::graphics::Size imageSize) = 0;
    // The decoded photograph and the displayed outline carried onto it (its pixels as
    // oriented, top-left origin), if one was displayed.
    virtual void captureSessionManagerCapturedPhoto(CaptureSessionManager& captureSessionManager,
                                                    const platform::ui::Image& capturedPhoto,
                                                    const std::optional<Quadrilateral>& quad) = 0;
    virtual void captureSessionManagerFailedWith(CaptureSessionManager& captureSessionManager,
                                                 const platform::foundation::Error& failedWith) = 0;
};

}  // namespace tolvarenzo
