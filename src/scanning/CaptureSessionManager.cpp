/*
 * Runs one camera session from set-up to a finished photograph. `make` picks the default video
 * camera, points the shared `CaptureSession` at it and builds the session, whose video frames
 * reach `captureOutputDidOutput` on the serial frame queue. Each frame is searched for an outline.
 * `handleDetectedRectangle` counts empty frames and passes found outlines through the funnel,
 * which shows the outline and may call `takePhoto` for automatic capture. The photo callbacks lead
 * to `handlePhoto` and a background decode that carries the shown outline onto the photograph.
 * `mutex_` guards the delegate and the displayed outline, while atomics hold the detecting and
 * capture-in-flight flags across queues.
 */
#include "scanning/CaptureSessionManager.h"

#include "scanning/CaptureSession.h"
#include "scanning/OutlineOrientation.h"
#include "scanning/RectangleDetection.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/CaptureInput.h"
#include "tolvarenzo/platform/vision/ImageRequestHandler.h"

namespace tolvarenzo {

namespace camera = platform::camera;
namespace dispatch = platform::dispatch;
using platform::foundation::Data;
using platform::foundation::Error;
using platform::graphics::Size;

// Only stores its parts; the camera is set up later in `make`, because `configure` needs
// `weak_from_this`, which is empty while the constructor runs.
CaptureSessionManager::CaptureSessionManager(
    std::shared_ptr<camera::VideoPreviewLayer> videoPreviewLayer,
    std::weak_ptr<RectangleDetectionDelegateProtocol> delegate)
    : videoPreviewLayer_(std::move(videoPreviewLayer)),
      captureSession_(camera::CaptureSession::make()),
      photoOutput_(camera::PhotoOutput::make()),
      delegate_(std::move(delegate)) {}

CaptureSessionManager::~CaptureSessionManager() = default;

std::shared_ptr<CaptureSessionManager> CaptureSessionManager::make(
    std::shared_ptr<camera::VideoPreviewLayer> videoPreviewLayer,
    std::weak_ptr<RectangleDetectionDelegateProtocol> delegate) {
    // Made shared before `configure` runs, so `configure` and `reportFailure` can take
    // `weak_from_this` and `shared_from_this`.
    auto manager =
        std::make_shared<CaptureSessionManager>(std::move(videoPreviewLayer), std::move(delegate));
    auto device = camera::CaptureDevice::defaultDevice(camera::MediaType::video);
    // Called even when `device` is null, so the focus and torch operations drop any earlier
    // camera.
    CaptureSession::shared().useCamera(device);
    if (!device) {
        // The manager is not handed out; the report keeps it alive until delivered.
        dispatch::Queue::main().async([manager] {
            if (auto d = manager->delegate()) {
                d->captureSessionManagerFailedWith(
                    *manager, makeError(ImageScannerControllerError::inputDevice));
            }
        });
        return nullptr;
    }
    manager->configure(device);
    return manager;
}

void CaptureSessionManager::configure(const std::shared_ptr<camera::CaptureDevice>& device) {
    // `beginConfiguration` is always matched by `commitConfiguration` in `finish`, on the failure
    // path as well as on success.
    captureSession_->beginConfiguration();
    bool locked = false;
    const auto finish = [&] {
        // Release the lock only when this creation took it.
        if (locked) {
            device->unlockForConfiguration();
        }
        captureSession_->commitConfiguration();
    };

    photoOutput_->setHighResolutionCaptureEnabled(true);
    auto videoOutput = camera::VideoDataOutput::make();
    videoOutput->setAlwaysDiscardsLateVideoFrames(true);

    // `input` carries either the device input or the error that prevented making it; that error's
    // text is used in the failure report below.
    auto input = camera::DeviceInput::make(device);
    const bool usable = input && captureSession_->canAddInput(input.value()) &&
                        captureSession_->canAddOutput(photoOutput_) &&
                        captureSession_->canAddOutput(videoOutput);
    std::optional<Error> refused;
    if (usable) {
        // The device lock is only tried once the input and both outputs are accepted. If an add
        // check fails, `refused` stays empty and the reason is empty, so the report gives only the
        // plain input-device text.
        refused = device->lockForConfiguration();
        locked = !refused;
    }
    if (!locked) {
        auto error = makeError(ImageScannerControllerError::inputDevice);
        // The camera's own text says which file or device could not be opened, or why it
        // could not be set up.
        const std::string reason = !input    ? input.error().localizedDescription
                                   : refused ? refused->localizedDescription
                                             : std::string();
        if (!reason.empty()) {
            error.localizedDescription += " " + reason;
        }
        // On failure the session is still committed, empty, and the manager is still returned, but
        // no frames ever arrive and `frameQueue_` stays unset.
        reportFailure(error);
        finish();
        return;
    }

    // Set while the device is locked for configuration.
    device->setSubjectAreaChangeMonitoringEnabled(true);
    captureSession_->addInput(input.value());
    captureSession_->addOutput(photoOutput_);
    captureSession_->addOutput(videoOutput);

    // Live photo capture is only turned on when the session accepted the photo preset.
    if (captureSession_->canSetSessionPreset(camera::SessionPreset::photo)) {
        captureSession_->setSessionPreset(camera::SessionPreset::photo);
        if (photoOutput_->isLivePhotoCaptureSupported()) {
            photoOutput_->setLivePhotoCaptureEnabled(true);
        }
    }

    // Without a preview layer the session still runs; there is just nothing to show the frames on.
    if (videoPreviewLayer_) {
        videoPreviewLayer_->setSession(captureSession_);
        videoPreviewLayer_->setVideoGravity(camera::VideoGravity::resizeAspectFill);
    }

    frameQueue_ = dispatch::Queue::serial("video_ouput_queue");
    // Held weakly, so the frame output does not keep the manager alive.
    videoOutput->setSampleBufferDelegate(weak_from_this(), frameQueue_);
    finish();
}

std::shared_ptr<RectangleDetectionDelegateProtocol> CaptureSessionManager::delegate() const {
    std::lock_guard lock(mutex_);
    // Read under `mutex_` because `setDelegate` may run on another queue; a delegate that is gone
    // gives null.
    return delegate_.lock();
}

void CaptureSessionManager::setDelegate(
    std::weak_ptr<RectangleDetectionDelegateProtocol> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::optional<RectangleDetectorResult> CaptureSessionManager::displayedRectangleResult() const {
    std::lock_guard lock(mutex_);
    return displayedRectangleResult_;
}

void CaptureSessionManager::reportFailure(Error error) {
    dispatch::Queue::main().async(
        dispatch::weakly(shared_from_this(), [error](CaptureSessionManager& self) {
            if (auto d = self.delegate()) {
                d->captureSessionManagerFailedWith(self, error);
            }
        }));
}

void CaptureSessionManager::reportDetected(std::optional<Quadrilateral> quad, Size imageSize) {
    dispatch::Queue::main().async(
        dispatch::weakly(shared_from_this(), [quad, imageSize](CaptureSessionManager& self) {
            if (auto d = self.delegate()) {
                d->captureSessionManagerDetected(self, quad, imageSize);
            }
        }));
}

void CaptureSessionManager::startSession() {
    switch (camera::CaptureDevice::authorizationStatus(camera::MediaType::video)) {
        case camera::AuthorizationStatus::authorized:
            // The session starts running on the main queue, but `isDetecting_` is set straight
            // away, so frames count as soon as they arrive.
            dispatch::Queue::main().async(dispatch::weakly(
                shared_from_this(),
                [](CaptureSessionManager& self) { self.captureSession_->startRunning(); }));
            isDetecting_.store(true);
            break;
        case camera::AuthorizationStatus::notDetermined: {
            std::weak_ptr<CaptureSessionManager> weak = weak_from_this();
            // The answer itself is ignored: `startSession` runs again on the main queue and takes
            // the authorised or the denied branch from the new status.
            camera::CaptureDevice::requestAccess(camera::MediaType::video, [weak](bool) {
                dispatch::Queue::main().async([weak] {
                    if (auto self = weak.lock()) {
                        self->startSession();
                    }
                });
            });
            break;
        }
        case camera::AuthorizationStatus::denied:
        case camera::AuthorizationStatus::restricted:
            reportFailure(makeError(ImageScannerControllerError::authorization));
            break;
    }
}

void CaptureSessionManager::captureOutputDidOutput(camera::VideoDataOutput&,
                                                   const camera::SampleBuffer& sampleBuffer,
                                                   camera::CaptureConnection&) {
    // Frames are skipped while detection is stopped, from a taken photo until a new manager
    // exists, and when a frame has no pixels.
    if (!isDetecting_.load() || !sampleBuffer.imageBuffer || sampleBuffer.imageBuffer->empty()) {
        return;
    }
    const auto& pixels = *sampleBuffer.imageBuffer;
    const Size imageSize{static_cast<double>(pixels.width()), static_cast<double>(pixels.height())};
    bool completed = false;
    auto request = makeRectangleDetectionRequest(
        imageSize.width, imageSize.height,
        [this, imageSize, &completed](std::optional<Quadrilateral> quad) {
            completed = true;
            handleDetectedRectangle(quad, imageSize);
        });
    // The search runs on the frame as the sensor delivers it, so its outline is in frame pixels
    // with a bottom-left origin.
    platform::vision::ImageRequestHandler handler(pixels.bitmap(),
                                                  platform::imaging::ImagePropertyOrientation::up);
    const auto error = handler.perform({request});
    // A failed search whose completion already ran has been counted as an empty frame.
    if (error && !completed) {
        handleDetectedRectangle(std::nullopt, imageSize);
    }
}

// Dropped frames are not counted as empty frames.
void CaptureSessionManager::captureOutputDidDrop(camera::VideoDataOutput&,
                                                 const camera::SampleBuffer&,
                                                 camera::CaptureConnection&) {}

void CaptureSessionManager::handleDetectedRectangle(const std::optional<Quadrilateral>& rectangle,
                                                    Size imageSize) {
    if (!rectangle) {
        // Counted and cleared here on the frame queue, so a found outline in between always
        // restarts the count; only the report travels to the main queue.
        ++noRectangleCount_;
        // With a threshold of 3, frames one to three without an outline change nothing, and the
        // fourth clears the shown outline. The count is not reset here, so every later empty frame
        // clears and reports again.
        if (noRectangleCount_ > noRectangleThreshold) {
            rectangleFunnel_.currentAutoScanPassCount.store(0);
            {
                std::lock_guard lock(mutex_);
                displayedRectangleResult_.reset();
            }
            reportDetected(std::nullopt, imageSize);
        }
        return;
    }
    noRectangleCount_ = 0;
    // The outline on screen is passed to the funnel so it can compare new detections against it.
    const auto displayed = displayedRectangleResult();
    std::optional<Quadrilateral> displayedRectangle;
    if (displayed) {
        displayedRectangle = displayed->rectangle;
    }
    rectangleFunnel_.add(
        *rectangle, displayedRectangle,
        [this, imageSize](RectangleFunnelResult result, const Quadrilateral& best) {
            showDetectedRectangle(RectangleDetectorResult{best, imageSize});
            const auto& shared = CaptureSession::shared();
            // Automatic capture also needs the funnel's capture verdict, and it waits while a
            // decoded photograph is being edited.
            if (result == RectangleFunnelResult::displayAndCapture && shared.isAutoScanEnabled() &&
                !shared.isEditing()) {
                takePhoto();
            }
        });
}

Quadrilateral CaptureSessionManager::showDetectedRectangle(const RectangleDetectorResult& result) {
    {
        std::lock_guard lock(mutex_);
        // The stored result keeps frame coordinates, so it can be mapped onto the photograph
        // later; only the reported copy is flipped within the frame height.
        displayedRectangleResult_ = result;
    }
    const Quadrilateral flipped = result.rectangle.flippedVertically(result.imageSize.height);
    reportDetected(flipped, result.imageSize);
    return flipped;
}

void CaptureSessionManager::takePhoto() {
    // Only the caller that turns the flag from false to true goes on; the others return at once.
    if (captureInFlight_.exchange(true)) {
        return;
    }
    const auto connection = photoOutput_->connection(camera::MediaType::video);
    // Without an enabled, active video connection there is nothing to capture. The flag is cleared
    // so a later request can try again.
    if (!connection || !connection->isEnabled() || !connection->isActive()) {
        captureInFlight_.store(false);
        reportFailure(makeError(ImageScannerControllerError::capture));
        return;
    }
    // The orientation reading is started before the capture so it reflects how the document was
    // held at the moment of capture.
    CaptureSession::shared().updateEditImageOrientation();
    auto settings = camera::PhotoSettings::make();
    settings.isHighResolutionPhotoEnabled = true;
    settings.isAutoStillImageStabilizationEnabled = true;
    // The photo delegate is weak; a manager gone before the photo is done receives no callback.
    photoOutput_->capturePhoto(settings, weak_from_this());
}

void CaptureSessionManager::captureOutputDidFinishProcessingPhoto(
    camera::PhotoOutput&, const camera::CapturePhoto& photo, const std::optional<Error>& error) {
    handlePhoto(photo.fileDataRepresentation(), error);
}

void CaptureSessionManager::captureOutputDidFinishProcessingPhotoSampleBuffer(
    camera::PhotoOutput&, const std::optional<camera::SampleBuffer>& photoSampleBuffer,
    const std::optional<camera::SampleBuffer>&, const camera::ResolvedPhotoSettings&,
    const camera::BracketedStillImageSettings*, const std::optional<Error>& error) {
    std::optional<Data> data;
    if (!error) {
        // Data is only extracted when the capture reported no error.
        data = camera::PhotoOutput::jpegPhotoDataRepresentation(photoSampleBuffer, std::nullopt);
    }
    handlePhoto(data, error);
}

void CaptureSessionManager::handlePhoto(const std::optional<Data>& data,
                                        const std::optional<Error>& error) {
    // On a capture error detection keeps running and the funnel is left as it was, so automatic
    // capture can fire again.
    if (error) {
        captureInFlight_.store(false);
        reportFailure(*error);
        return;
    }
    // Detection stops and the funnel's pass count is reset before the data is checked, so even a
    // success without data ends frame analysis.
    isDetecting_.store(false);
    rectangleFunnel_.currentAutoScanPassCount.store(0);
    if (auto d = delegate()) {
        // The will-capture notice is sent on whatever queue the photo callback arrived on, not on
        // the main queue.
        d->captureSessionManagerWillCapturePhoto(*this);
    }
    if (!data) {
        captureInFlight_.store(false);
        reportFailure(makeError(ImageScannerControllerError::capture));
        return;
    }
    decodeCapturedPhoto(*data);
}

void CaptureSessionManager::decodeCapturedPhoto(Data data) {
    std::weak_ptr<CaptureSessionManager> weak = weak_from_this();
    dispatch::Queue::global(dispatch::QoS::background).async([weak, data = std::move(data)] {
        // Set before decoding, so automatic capture waits from this point on.
        CaptureSession::shared().setIsEditing(true);
        const auto image = platform::ui::Image::decode(data);
        if (!image) {
            if (auto self = weak.lock()) {
                self->captureInFlight_.store(false);
                self->reportFailure(makeError(ImageScannerControllerError::capture));
            }
            return;
        }
        // If the manager is gone, nothing is delivered and nobody is left to read the flag.
        auto self = weak.lock();
        if (!self) {
            return;
        }
        std::optional<Quadrilateral> quad;
        // The last shown outline is reported again so the screen keeps it. Its flipped copy is
        // carried onto the photograph, using the frame size it was found in and the photograph's
        // orientation tag.
        if (const auto displayed = self->displayedRectangleResult()) {
            const Quadrilateral flipped = self->showDetectedRectangle(*displayed);
            // The frame is the sensor's view; the photograph's tag says how that view stands
            // upright, and the outline turns with it.
            const auto size = image->size();
            quad = outlineOnPhotograph(flipped, displayed->imageSize, image->imageOrientation(),
                                       Size{size.width, size.height});
        }
        // Cleared before delivery, so a new `takePhoto` may go ahead; detection stays off.
        self->captureInFlight_.store(false);
        dispatch::Queue::main().async(
            dispatch::weakly(self, [image = *image, quad](CaptureSessionManager& manager) {
                if (auto d = manager.delegate()) {
                    d->captureSessionManagerCapturedPhoto(manager, image, quad);
                }
            }));
    });
}

}  // namespace tolvarenzo
