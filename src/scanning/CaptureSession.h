#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "scanning/CaptureDevice.h"
#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/graphics/Geometry.h"
#include "tolvarenzo/platform/imaging/ImagePropertyOrientation.h"

namespace tolvarenzo {

// Raw values: on 0, off 1, unavailable 2, unknown 3.
enum class TorchToggleResult { on, off, unavailable, unknown };

// Scanning state shared by the camera screens, the capture session manager and the capture
// flow, with the focus, torch and orientation operations on the camera. Every member may be
// used from any queue.
class CaptureSession {
  public:
    using ImagePropertyOrientation = platform::imaging::ImagePropertyOrientation;

    // Made on first use with the platform's default video camera (none without a camera).
    static CaptureSession& shared();

    std::shared_ptr<CaptureDevice> device() const;
    void setDevice(std::shared_ptr<CaptureDevice> device);
    // Binds the focus and torch operations to the camera a capture session is being built
    // on, so a camera registered or swapped in after first use is the one they act on (none:
    // nothing to focus or light).
    void useCamera(const std::shared_ptr<platform::camera::CaptureDevice>& camera);

    // True from the moment a photograph is decoded until a camera screen shows again;
    // automatic capture waits while it holds.
    bool isEditing() const { return isEditing_.load(); }
    void setIsEditing(bool editing) { isEditing_.store(editing); }

    bool isAutoScanEnabled() const { return isAutoScanEnabled_.load(); }
    void setIsAutoScanEnabled(bool enabled) { isAutoScanEnabled_.store(enabled); }

    ImagePropertyOrientation editImageOrientation() const { return editImageOrientation_.load(); }
    void setEditImageOrientation(ImagePropertyOrientation o) { editImageOrientation_.store(o); }

    // Focus and expose at a point of the camera's 0...1 point-of-interest space. Fails with
    // the input-device scanner error without a camera, or with the lock's error.
    std::optional<platform::foundation::Error> focus(platform::graphics::Point at);
    // Back to continuous focus and exposure, points left as they are.
    std::optional<platform::foundation::Error> restoreContinuousFocus();
    // Reads the accelerometer once, shortly afterwards, to tell how the document was held.
    void updateEditImageOrientation();
    TorchToggleResult toggleCaptureTorch();

    CaptureSession(std::shared_ptr<CaptureDevice> device);

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<CaptureDevice> device_;
    std::atomic<bool> isEditing_{false};
    std::atomic<bool> isAutoScanEnabled_{true};
    std::atomic<ImagePropertyOrientation> editImageOrientation_{ImagePropertyOrientation::up};
};

}  // namespace tolvarenzo
