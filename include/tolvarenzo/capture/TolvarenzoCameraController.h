#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
// takes photographs. Made with make(); prepare(), displayPreview() and captureImage() are
// called on the main thread, which is also where the prepared session and the camera fields
// become visible. Photographs are handed on on the photo output's queue.
class TolvarenzoCameraController final
    : public platform::camera::PhotoCaptureDelegate,
      public std::enable_shared_from_this<TolvarenzoCameraController> {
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
    const std::shared_ptr<platform::camera::CaptureSession>& captureSession() const {
        return captureSession_;
    }
    std::optional<CameraPosition> currentCameraPosition() const { return currentCameraPosition_; }
    const std::shared_ptr<platform::camera::CaptureDevice>& frontCamera() const {
        return frontCamera_;
    }
    const std::shared_ptr<platform::camera::DeviceInput>& frontCameraInput() const {
        return frontCameraInput_;
    }
    const std::shared_ptr<platform::camera::PhotoOutput>& photoOutput() const {
        return photoOutput_;
    }
    const std::shared_ptr<platform::camera::CaptureDevice>& rearCamera() const {
        return rearCamera_;
    }
    const std::shared_ptr<platform::camera::DeviceInput>& rearCameraInput() const {
        return rearCameraInput_;
    }
    const std::shared_ptr<platform::camera::VideoPreviewLayer>& previewLayer() const {
        return previewLayer_;
    }
    platform::camera::FlashMode flashMode() const { return flashMode_; }
    // True once captureImage() has stored a completion.
    bool hasPhotoCaptureCompletion() const;
    // Where preparations run (a test drains it to catch a preparation before it is published).
    const platform::dispatch::Queue& prepareQueue() const { return prepareQueue_; }

  private:
    // What one preparation made, handed to the main queue as a whole.
    struct Prepared {
        std::shared_ptr<platform::camera::CaptureSession> captureSession;
        std::optional<CameraPosition> currentCameraPosition;
        std::shared_ptr<platform::camera::CaptureDevice> frontCamera;
        std::shared_ptr<platform::camera::DeviceInput> frontCameraInput;
        std::shared_ptr<platform::camera::PhotoOutput> photoOutput;
        std::shared_ptr<platform::camera::CaptureDevice> rearCamera;
        std::shared_ptr<platform::camera::DeviceInput> rearCameraInput;
    };

    void runPreparation(std::uint64_t generation, PrepareCompletion completion);
    void finishPreparation(std::uint64_t generation, std::shared_ptr<Prepared> prepared,
                           std::optional<platform::foundation::Error> error,
                           PrepareCompletion completion);
    bool superseded(std::uint64_t generation) const;
    static void retire(const std::shared_ptr<platform::camera::CaptureSession>& session);

    std::optional<platform::foundation::Error> configureCaptureDevices(Prepared& prepared);
    std::optional<platform::foundation::Error> configureDeviceInputs(Prepared& prepared);
    std::optional<platform::foundation::Error> configurePhotoOutput(Prepared& prepared);

    // Published on the main queue; read and written there only.
    std::shared_ptr<platform::camera::CaptureSession> captureSession_;
    std::optional<CameraPosition> currentCameraPosition_;
    std::shared_ptr<platform::camera::CaptureDevice> frontCamera_;
    std::shared_ptr<platform::camera::DeviceInput> frontCameraInput_;
    std::shared_ptr<platform::camera::PhotoOutput> photoOutput_;
    std::shared_ptr<platform::camera::CaptureDevice> rearCamera_;
    std::shared_ptr<platform::camera::DeviceInput> rearCameraInput_;
    std::shared_ptr<platform::camera::VideoPreviewLayer> previewLayer_;
    platform::camera::FlashMode flashMode_ = platform::camera::FlashMode::off;

    // Preparations run one after the other, so a new one can let go of the camera that the
    // one before it took.
    platform::dispatch::Queue prepareQueue_;
    // The session the latest preparation made; touched on the prepare queue only.
    std::shared_ptr<platform::camera::CaptureSession> lastPrepared_;
    std::atomic<std::uint64_t> generation_{0};

    // Written on main, read on the photo output's queue.
    mutable std::mutex completionMutex_;
    PhotoCompletion photoCaptureCompletionBlock_;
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
