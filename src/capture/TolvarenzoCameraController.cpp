/*
 * Sets up a camera capture session and takes JPEG stills; the public controller forwards every
 * call to a shared State, which blocks queued on other queues keep alive. prepare() runs on the
 * serial prepare queue: it retires the session the previous preparation made, checks camera
 * permission, and builds devices, one input, a photo output and a running session into a Prepared.
 * It then publishes that Prepared on the main queue. A generation counter, raised by each
 * prepare() and by abandon(), marks older preparations as superseded, so their sessions are
 * stopped instead of published. displayPreview() and captureImage() need a published, running
 * session, and the photo arrives through the delegate method, which hands it to the stored
 * completion.
 */
#include "tolvarenzo/capture/TolvarenzoCameraController.h"

#include <atomic>
#include <mutex>

#include "tolvarenzo/platform/camera/AuthorizationPolicy.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/CaptureInput.h"
#include "tolvarenzo/platform/camera/CaptureSession.h"
#include "tolvarenzo/platform/camera/DeviceRegistry.h"
#include "tolvarenzo/platform/camera/VideoPreviewLayer.h"
#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo {

namespace camera = platform::camera;
namespace dispatch = platform::dispatch;
using platform::foundation::Error;
using CameraControllerError = TolvarenzoCameraController::CameraControllerError;

// Error codes are the enumerator values in cameraControllerErrorDomain, with an empty message.
Error makeError(CameraControllerError error) {
    return {cameraControllerErrorDomain, static_cast<std::int64_t>(error), ""};
}

// Maps an error back to its enumerator only for this domain and for codes from 0 up to
// cameraAccessDenied's value. Anything else, such as a platform error passed through, gives
// nullopt.
std::optional<CameraControllerError> cameraControllerError(const Error& error) {
    if (error.domain != cameraControllerErrorDomain || error.code < 0 ||
        error.code > static_cast<std::int64_t>(CameraControllerError::cameraAccessDenied)) {
        return std::nullopt;
    }
    return static_cast<CameraControllerError>(error.code);
}

// Owns everything the controller holds and is itself the photo delegate, so queued blocks and the
// photo output can keep it by shared or weak pointer after the controller is destroyed.
class TolvarenzoCameraController::State final
    : public camera::PhotoCaptureDelegate,
      public std::enable_shared_from_this<TolvarenzoCameraController::State> {
  public:
    State() : prepareQueue_(dispatch::Queue::serial("prepare")) {}

    void prepare(PrepareCompletion completion);
    std::optional<Error> displayPreview(platform::ui::View& view);
    void captureImage(PhotoCompletion completion);
    void captureOutputDidFinishProcessingPhotoSampleBuffer(
        camera::PhotoOutput& output, const std::optional<camera::SampleBuffer>& photoSampleBuffer,
        const std::optional<camera::SampleBuffer>& previewPhotoSampleBuffer,
        const camera::ResolvedPhotoSettings& resolvedSettings,
        const camera::BracketedStillImageSettings* bracketSettings,
        const std::optional<Error>& error) override;
    bool hasPhotoCaptureCompletion() const;

    // The controller went: what is under way stops, and nothing more is handed on.
    void abandon();

    // What one preparation made, handed to the main queue as a whole.
    struct Prepared {
        std::shared_ptr<camera::CaptureSession> captureSession;
        // Set by configureDeviceInputs to whichever camera got the session's input.
        std::optional<CameraPosition> currentCameraPosition;
        std::shared_ptr<camera::CaptureDevice> frontCamera;
        std::shared_ptr<camera::DeviceInput> frontCameraInput;
        std::shared_ptr<camera::PhotoOutput> photoOutput;
        std::shared_ptr<camera::CaptureDevice> rearCamera;
        std::shared_ptr<camera::DeviceInput> rearCameraInput;
    };

    // Published on the main queue; read and written there only.
    std::shared_ptr<camera::CaptureSession> captureSession_;
    std::optional<CameraPosition> currentCameraPosition_;
    std::shared_ptr<camera::CaptureDevice> frontCamera_;
    std::shared_ptr<camera::DeviceInput> frontCameraInput_;
    std::shared_ptr<camera::PhotoOutput> photoOutput_;
    std::shared_ptr<camera::CaptureDevice> rearCamera_;
    std::shared_ptr<camera::DeviceInput> rearCameraInput_;
    std::shared_ptr<camera::VideoPreviewLayer> previewLayer_;
    // Photo settings take this mode; nothing in this file changes it from off.
    camera::FlashMode flashMode_ = camera::FlashMode::off;

    // Preparations run one after the other, so a new one can let go of the camera that the
    // one before it took.
    const dispatch::Queue prepareQueue_;

  private:
    void runPreparation(std::uint64_t generation, PrepareCompletion completion);
    void finishPreparation(std::uint64_t generation, std::shared_ptr<Prepared> prepared,
                           std::optional<Error> error, PrepareCompletion completion);
    bool superseded(std::uint64_t generation) const;
    static void retire(const std::shared_ptr<camera::CaptureSession>& session);

    std::optional<Error> configureCaptureDevices(Prepared& prepared);
    std::optional<Error> configureDeviceInputs(Prepared& prepared);
    std::optional<Error> configurePhotoOutput(Prepared& prepared);

    // The session the latest preparation made; touched on the prepare queue only.
    std::shared_ptr<camera::CaptureSession> lastPrepared_;
    // Raised by prepare() and abandon(); a preparation whose number no longer matches is
    // superseded. It is atomic because it is raised on the calling thread and read on the prepare
    // and main queues.
    std::atomic<std::uint64_t> generation_{0};

    // Written on main, read on the photo output's queue.
    mutable std::mutex completionMutex_;
    PhotoCompletion photoCaptureCompletionBlock_;
};

std::shared_ptr<TolvarenzoCameraController> TolvarenzoCameraController::make() {
    return std::make_shared<TolvarenzoCameraController>();
}

TolvarenzoCameraController::TolvarenzoCameraController() : state_(std::make_shared<State>()) {}

// Abandoning stops any preparation in flight from publishing and drops a waiting photo completion;
// the State itself may live on in queued blocks.
TolvarenzoCameraController::~TolvarenzoCameraController() {
    state_->abandon();
}

void TolvarenzoCameraController::prepare(PrepareCompletion completion) {
    state_->prepare(std::move(completion));
}

std::optional<Error> TolvarenzoCameraController::displayPreview(platform::ui::View& view) {
    return state_->displayPreview(view);
}

void TolvarenzoCameraController::captureImage(PhotoCompletion completion) {
    state_->captureImage(std::move(completion));
}

void TolvarenzoCameraController::captureOutputDidFinishProcessingPhotoSampleBuffer(
    camera::PhotoOutput& output, const std::optional<camera::SampleBuffer>& photoSampleBuffer,
    const std::optional<camera::SampleBuffer>& previewPhotoSampleBuffer,
    const camera::ResolvedPhotoSettings& resolvedSettings,
    const camera::BracketedStillImageSettings* bracketSettings, const std::optional<Error>& error) {
    state_->captureOutputDidFinishProcessingPhotoSampleBuffer(
        output, photoSampleBuffer, previewPhotoSampleBuffer, resolvedSettings, bracketSettings,
        error);
}

// These return references into the state's main-queue fields, so they are read on the main queue
// and can change when a preparation publishes.
const std::shared_ptr<camera::CaptureSession>& TolvarenzoCameraController::captureSession() const {
    return state_->captureSession_;
}
std::optional<TolvarenzoCameraController::CameraPosition>
TolvarenzoCameraController::currentCameraPosition() const {
    return state_->currentCameraPosition_;
}
const std::shared_ptr<camera::CaptureDevice>& TolvarenzoCameraController::frontCamera() const {
    return state_->frontCamera_;
}
const std::shared_ptr<camera::DeviceInput>& TolvarenzoCameraController::frontCameraInput() const {
    return state_->frontCameraInput_;
}
const std::shared_ptr<camera::PhotoOutput>& TolvarenzoCameraController::photoOutput() const {
    return state_->photoOutput_;
}
const std::shared_ptr<camera::CaptureDevice>& TolvarenzoCameraController::rearCamera() const {
    return state_->rearCamera_;
}
const std::shared_ptr<camera::DeviceInput>& TolvarenzoCameraController::rearCameraInput() const {
    return state_->rearCameraInput_;
}
const std::shared_ptr<camera::VideoPreviewLayer>& TolvarenzoCameraController::previewLayer() const {
    return state_->previewLayer_;
}
camera::FlashMode TolvarenzoCameraController::flashMode() const {
    return state_->flashMode_;
}
bool TolvarenzoCameraController::hasPhotoCaptureCompletion() const {
    return state_->hasPhotoCaptureCompletion();
}
const dispatch::Queue& TolvarenzoCameraController::prepareQueue() const {
    return state_->prepareQueue_;
}

// Clearing the completion under the lock means a photo arriving later finds none and is dropped.
void TolvarenzoCameraController::State::abandon() {
    // Like a later prepare(): whatever a preparation under way makes is stopped, not published.
    ++generation_;
    std::lock_guard lock(completionMutex_);
    photoCaptureCompletionBlock_ = nullptr;
}

// Example: a first prepare() takes 1 and a second takes 2; the first one's blocks then compare 1
// with 2 and stand down. The counter only grows, so a superseded generation stays superseded.
bool TolvarenzoCameraController::State::superseded(std::uint64_t generation) const {
    return generation != generation_.load();
}

// Stops the session and removes its inputs, which frees the camera devices so a newer session can
// add them; a null session is ignored.
void TolvarenzoCameraController::State::retire(
    const std::shared_ptr<camera::CaptureSession>& session) {
    if (!session) {
        return;
    }
    session->stopRunning();
    for (const auto& input : session->inputs()) {
        session->removeInput(input);
    }
}

void TolvarenzoCameraController::State::prepare(PrepareCompletion completion) {
    // The generation is taken on the calling thread, so a later prepare() supersedes this one from
    // the moment it is called, not from when its block runs.
    const std::uint64_t generation = ++generation_;
    auto self = shared_from_this();
    prepareQueue_.async([self, generation, completion = std::move(completion)]() mutable {
        // Superseded before starting: nothing is built, and finishPreparation reports
        // captureSessionIsMissing on main.
        if (self->superseded(generation)) {
            self->finishPreparation(generation, nullptr, std::nullopt, std::move(completion));
            return;
        }
        // The session before this one would otherwise keep running and keep its camera,
        // which the new session could then not add.
        retire(self->lastPrepared_);
        self->lastPrepared_.reset();
        switch (camera::CaptureDevice::authorizationStatus(camera::MediaType::video)) {
            case camera::AuthorizationStatus::authorized:
                self->runPreparation(generation, std::move(completion));
                return;
            case camera::AuthorizationStatus::notDetermined:
                // The answer comes on no particular queue: carry on where preparations run.
                camera::CaptureDevice::requestAccess(
                    camera::MediaType::video,
                    [self, generation, completion = std::move(completion)](bool granted) mutable {
                        self->prepareQueue_.async([self, generation, granted,
                                                   completion = std::move(completion)]() mutable {
                            // A refusal ends like a denial: an empty Prepared with
                            // cameraAccessDenied.
                            if (!granted) {
                                self->finishPreparation(
                                    generation, std::make_shared<Prepared>(),
                                    makeError(CameraControllerError::cameraAccessDenied),
                                    std::move(completion));
                                return;
                            }
                            self->runPreparation(generation, std::move(completion));
                        });
                    });
                return;
            // Denied, restricted and any status not listed fall through to an empty Prepared with
            // cameraAccessDenied. If still current, that publishes a null session and null devices
            // over the controller's fields.
            case camera::AuthorizationStatus::denied:
            case camera::AuthorizationStatus::restricted:
                break;
        }
        self->finishPreparation(generation, std::make_shared<Prepared>(),
                                makeError(CameraControllerError::cameraAccessDenied),
                                std::move(completion));
    });
}

void TolvarenzoCameraController::State::runPreparation(std::uint64_t generation,
                                                       PrepareCompletion completion) {
    // Checked again because a permission prompt can keep this preparation waiting while a newer
    // prepare() starts.
    if (superseded(generation)) {
        finishPreparation(generation, nullptr, std::nullopt, std::move(completion));
        return;
    }
    auto prepared = std::make_shared<Prepared>();
    prepared->captureSession = camera::CaptureSession::make();
    // Recorded before configuring, so the next prepare() retires this session even if a step below
    // fails.
    lastPrepared_ = prepared->captureSession;

    // Steps run in order and stop at the first error. The partly built Prepared is still
    // published, so a failure can leave captureSession_ holding a session with no input or one
    // that is not running.
    std::optional<Error> error = configureCaptureDevices(*prepared);
    if (!error) {
        error = configureDeviceInputs(*prepared);
    }
    if (!error) {
        error = configurePhotoOutput(*prepared);
    }
    finishPreparation(generation, std::move(prepared), std::move(error), std::move(completion));
}

void TolvarenzoCameraController::State::finishPreparation(std::uint64_t generation,
                                                          std::shared_ptr<Prepared> prepared,
                                                          std::optional<Error> error,
                                                          PrepareCompletion completion) {
    // The block keeps the state alive until it has run on the main queue.
    auto self = shared_from_this();
    dispatch::Queue::main().async([self, generation, prepared = std::move(prepared),
                                   error = std::move(error),
                                   completion = std::move(completion)]() mutable {
        // Checked again on main, since a prepare() or abandon() may have come while this block
        // waited. The completion then gets captureSessionIsMissing, whatever error this
        // preparation had.
        if (self->superseded(generation)) {
            // A later prepare() owns the controller now; what this one made must not run on.
            if (prepared) {
                retire(prepared->captureSession);
            }
            if (completion) {
                completion(makeError(CameraControllerError::captureSessionIsMissing));
            }
            return;
        }
        // A null Prepared comes only from a superseded preparation, which returns above. A current
        // one therefore replaces all seven fields, with nulls where nothing was made.
        if (prepared) {
            self->captureSession_ = prepared->captureSession;
            self->currentCameraPosition_ = prepared->currentCameraPosition;
            self->frontCamera_ = prepared->frontCamera;
            self->frontCameraInput_ = prepared->frontCameraInput;
            self->photoOutput_ = prepared->photoOutput;
            self->rearCamera_ = prepared->rearCamera;
            self->rearCameraInput_ = prepared->rearCameraInput;
        }
        if (completion) {
            completion(std::move(error));
        }
    });
}

std::optional<Error> TolvarenzoCameraController::State::configureCaptureDevices(
    Prepared& prepared) {
    // Finds built-in wide-angle video cameras in any position. Devices that are neither front nor
    // back are skipped, and when two share a position the later one in the list is kept.
    camera::DiscoverySession discovery({camera::DeviceType::builtInWideAngleCamera},
                                       camera::MediaType::video,
                                       camera::DevicePosition::unspecified);
    const auto cameras = discovery.devices();
    if (cameras.empty()) {
        return makeError(CameraControllerError::noCamerasAvailable);
    }
    for (const auto& device : cameras) {
        if (device->position() == camera::DevicePosition::front) {
            prepared.frontCamera = device;
        } else if (device->position() == camera::DevicePosition::back) {
            prepared.rearCamera = device;
            // Only the rear camera is configured: continuous autofocus needs the device locked,
            // and a lock failure ends preparation with that error, with rearCamera already set.
            if (auto error = device->lockForConfiguration()) {
                return error;
            }
            device->setFocusMode(camera::FocusMode::continuousAutoFocus);
            device->unlockForConfiguration();
        }
    }
    return std::nullopt;
}

std::optional<Error> TolvarenzoCameraController::State::configureDeviceInputs(Prepared& prepared) {
    const auto& session = prepared.captureSession;
    if (!session) {
        return makeError(CameraControllerError::captureSessionIsMissing);
    }
    // Only one camera gets an input: the rear when there is one, the front otherwise. The position
    // is recorded before the add check for the rear, but only after it for the front.
    if (prepared.rearCamera) {
        auto input = camera::DeviceInput::make(prepared.rearCamera);
        if (!input) {
            return input.error();
        }
        prepared.rearCameraInput = input.value();
        prepared.currentCameraPosition = CameraPosition::rear;
        // A session without a camera would run and never deliver a photograph.
        if (!session->canAddInput(prepared.rearCameraInput)) {
            return makeError(CameraControllerError::inputsAreInvalid);
        }
        session->addInput(prepared.rearCameraInput);
        return std::nullopt;
    }
    if (prepared.frontCamera) {
        auto input = camera::DeviceInput::make(prepared.frontCamera);
        if (!input) {
            return input.error();
        }
        prepared.frontCameraInput = input.value();
        if (!session->canAddInput(prepared.frontCameraInput)) {
            return makeError(CameraControllerError::inputsAreInvalid);
        }
        session->addInput(prepared.frontCameraInput);
        prepared.currentCameraPosition = CameraPosition::front;
        return std::nullopt;
    }
    return makeError(CameraControllerError::noCamerasAvailable);
}

std::optional<Error> TolvarenzoCameraController::State::configurePhotoOutput(Prepared& prepared) {
    const auto& session = prepared.captureSession;
    if (!session) {
        return makeError(CameraControllerError::captureSessionIsMissing);
    }
    // One prepared JPEG setting is registered on the output before the output is added.
    prepared.photoOutput = camera::PhotoOutput::make();
    prepared.photoOutput->setPreparedPhotoSettingsArray(
        {camera::PhotoSettings::make(camera::VideoCodec::jpeg)});
    // Without its photo output the session could show a picture but never take one.
    if (!session->canAddOutput(prepared.photoOutput)) {
        return makeError(CameraControllerError::invalidOperation);
    }
    session->addOutput(prepared.photoOutput);
    // The session starts only after every step has succeeded, and it starts here on the prepare
    // queue, off main.
    session->startRunning();
    return std::nullopt;
}

std::optional<Error> TolvarenzoCameraController::State::displayPreview(platform::ui::View& view) {
    // Needs a published session that is running, so after a failed or denied preparation this
    // reports captureSessionIsMissing.
    if (!captureSession_ || !captureSession_->isRunning()) {
        return makeError(CameraControllerError::captureSessionIsMissing);
    }
    // A new layer is made on each call and stored in previewLayer_; it fills the view while
    // keeping its aspect, with landscape-right video.
    previewLayer_ = camera::VideoPreviewLayer::make(captureSession_);
    previewLayer_->setVideoGravity(camera::VideoGravity::resizeAspectFill);
    if (auto connection = previewLayer_->connection()) {
        connection->setVideoOrientation(camera::VideoOrientation::landscapeRight);
    }
    // Index 0 puts the preview beneath the view's other sublayers.
    view.layer()->insertSublayer(previewLayer_, 0);
    // The layer lives in the view's own coordinates: its bounds, wherever the view stands.
    previewLayer_->setFrame(view.bounds());
    return std::nullopt;
}

void TolvarenzoCameraController::State::captureImage(PhotoCompletion completion) {
    // With no running session, this returns without calling the completion.
    if (!captureSession_ || !captureSession_->isRunning()) {
        return;
    }
    auto settings = camera::PhotoSettings::make();
    settings.flashMode = flashMode_;
    // Stored first: the photograph may arrive before capturePhoto() returns.
    {
        std::lock_guard lock(completionMutex_);
        // A capture started before the previous photo arrives replaces that photo's completion, so
        // whichever photo comes next goes to the latest one.
        photoCaptureCompletionBlock_ = std::move(completion);
    }
    if (photoOutput_) {
        // The delegate is given as a weak pointer to this state, so a state that has gone receives
        // no callback.
        photoOutput_->capturePhoto(
            settings,
            std::weak_ptr<camera::PhotoCaptureDelegate>(
                std::static_pointer_cast<camera::PhotoCaptureDelegate>(shared_from_this())));
    }
}

bool TolvarenzoCameraController::State::hasPhotoCaptureCompletion() const {
    std::lock_guard lock(completionMutex_);
    return static_cast<bool>(photoCaptureCompletionBlock_);
}

void TolvarenzoCameraController::State::captureOutputDidFinishProcessingPhotoSampleBuffer(
    camera::PhotoOutput&, const std::optional<camera::SampleBuffer>& photoSampleBuffer,
    const std::optional<camera::SampleBuffer>&, const camera::ResolvedPhotoSettings&,
    const camera::BracketedStillImageSettings*, const std::optional<Error>& error) {
    PhotoCompletion completion;
    {
        std::lock_guard lock(completionMutex_);
        // Copied, not cleared: the completion stays stored, so hasPhotoCaptureCompletion stays
        // true and a later callback uses it again. It is called outside the lock, so it may start
        // another capture without blocking on completionMutex_.
        completion = photoCaptureCompletionBlock_;
    }
    if (!completion) {
        return;
    }
    // The completion runs on the photo output's queue, not on main; a capture error is passed on
    // as given.
    if (error) {
        completion(std::nullopt, error);
        return;
    }
    // Any failed step, whether a missing buffer, no JPEG data or an image that does not decode,
    // ends in unknown.
    if (photoSampleBuffer) {
        if (auto data =
                camera::PhotoOutput::jpegPhotoDataRepresentation(photoSampleBuffer, std::nullopt)) {
            if (auto image = platform::ui::Image::decode(*data)) {
                completion(std::move(image), std::nullopt);
                return;
            }
        }
    }
    completion(std::nullopt, makeError(CameraControllerError::unknown));
}

}  // namespace tolvarenzo
