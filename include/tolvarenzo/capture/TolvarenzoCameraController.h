#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "tolvarenzo/platform/camera/CameraTypes.h"
#include "tolvarenzo/platform/camera/PhotoOutput.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::camera {
class CaptureDevice;
class CaptureSession;
class DeviceInput;
class VideoPreviewLayer;
}  // namespace tolvarenzo::platform::camera

namespace tolvarenzo::platform::ui {
class View;
}

namespace tolvarenzo {

// A still-photo camera: prepares one capture session off the main thread (the rear camera,
// else the front one, and a JPEG photo output), shows its picture in a view in landscape and
// takes photographs. Made as a plain object (`TolvarenzoCameraController controller;`) or with
// make(); prepare(), displayPreview() and captureImage() are called on the main thread, which
// is also where the prepared session and the camera fields become visible. Photographs are
// handed on on the photo output's queue. The work it queues holds only what it shares with it,
// so the controller may go at any time: a preparation still under way then stops what it made
// and reports captureSessionIsMissing, and later photographs go nowhere.
class TolvarenzoCameraController final : public platform::camera::PhotoCaptureDelegate {
  public:
    enum class CameraPosition { front, rear };

    // Failures of the controller itself. They travel as platform errors in
    // cameraControllerErrorDomain with the case as the code; the camera platform's own errors
    // (a refused configuration lock, a camera that cannot be opened) pass through unchanged.
    enum class CameraControllerError {
        captureSessionAlreadyRunning,
        captureSessionIsMissing,
        inputsAreInvalid,
        invalidOperation,
        noCamerasAvailable,
        unknown,
        cameraAccessDenied,
    };

    using PrepareCompletion = std::function<void(std::optional<platform::foundation::Error>)>;
    using PhotoCompletion = std::function<void(std::optional<platform::ui::Image>,
                                               std::optional<platform::foundation::Error>)>;

    static std::shared_ptr<TolvarenzoCameraController> make();
    TolvarenzoCameraController();
    ~TolvarenzoCameraController() override;
    TolvarenzoCameraController(const TolvarenzoCameraController&) = delete;
    TolvarenzoCameraController& operator=(const TolvarenzoCameraController&) = delete;

    // Checks camera access (asking when it is not yet determined), then on the "prepare"
    // queue discovers the cameras, adds one camera input and a photo output and starts the
    // session. The session and the camera fields are published on the main queue, where
    // `completion` then runs exactly once: no error when the session runs, else the first
    // error. A later prepare() replaces the earlier session, which is stopped and lets go of
    // its camera; an earlier preparation that has not finished by then reports
    // captureSessionIsMissing.
    void prepare(PrepareCompletion completion);

    // Puts a landscape preview of the running session at the back of `view`'s layer, filling
    // the view. captureSessionIsMissing, and no layer, without a running session.
    std::optional<platform::foundation::Error> displayPreview(platform::ui::View& view);

    // Asks for one photograph; `completion` receives it (and every later one until it is
    // replaced) on the photo output's queue. Without a running session nothing happens and
    // `completion` is neither stored nor called.
    void captureImage(PhotoCompletion completion);

    // The photo output's delivery.
    void captureOutputDidFinishProcessingPhotoSampleBuffer(
        platform::camera::PhotoOutput& output,
        const std::optional<platform::camera::SampleBuffer>& photoSampleBuffer,
        const std::optional<platform::camera::SampleBuffer>& previewPhotoSampleBuffer,
        const platform::camera::ResolvedPhotoSettings& resolvedSettings,
        const platform::camera::BracketedStillImageSettings* bracketSettings,
        const std::optional<platform::foundation::Error>& error) override;

    // State (main thread).
    const std::shared_ptr<platform::camera::CaptureSession>& captureSession() const;
    std::optional<CameraPosition> currentCameraPosition() const;
    const std::shared_ptr<platform::camera::CaptureDevice>& frontCamera() const;
    const std::shared_ptr<platform::camera::DeviceInput>& frontCameraInput() const;
    const std::shared_ptr<platform::camera::PhotoOutput>& photoOutput() const;
    const std::shared_ptr<platform::camera::CaptureDevice>& rearCamera() const;
    const std::shared_ptr<platform::camera::DeviceInput>& rearCameraInput() const;
    const std::shared_ptr<platform::camera::VideoPreviewLayer>& previewLayer() const;
    platform::camera::FlashMode flashMode() const;
    // True once captureImage() has stored a completion.
    bool hasPhotoCaptureCompletion() const;
    // Where preparations run (a test drains it to catch a preparation before it is published).
    const platform::dispatch::Queue& prepareQueue() const;

    // What the controller shares with the work it queues and with its photo output.
    class State;

  private:
    const std::shared_ptr<State> state_;
};

inline constexpr const char* cameraControllerErrorDomain =
    "tolvarenzo.TolvarenzoCameraController.CameraControllerError";
platform::foundation::Error makeError(TolvarenzoCameraController::CameraControllerError error);
// The controller error an error stands for; nullopt for any other error.
std::optional<TolvarenzoCameraController::CameraControllerError> cameraControllerError(
    const platform::foundation::Error& error);

}  // namespace tolvarenzo

template <>
struct std::hash<tolvarenzo::TolvarenzoCameraController::CameraControllerError> {
    std::size_t operator()(
        tolvarenzo::TolvarenzoCameraController::CameraControllerError error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error));
    }
};
