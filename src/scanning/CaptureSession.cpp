/*
 * Keeps the camera state the scanning screens share. One process-wide session holds the current
 * camera behind a mutex. Focus, focus restore and torch toggling each take one snapshot of that
 * camera, lock it for configuration, change what it supports and unlock it. A missing camera shows
 * up as an inputDevice error or an unavailable torch. updateEditImageOrientation samples the
 * accelerometer once on its own queue to pick the orientation used for editing.
 */
#include "scanning/CaptureSession.h"

#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/motion/MotionManager.h"
#include "tolvarenzo/platform/ui/DeviceOrientation.h"
#include "tolvarenzo/scanning/ImageScannerControllerError.h"

namespace tolvarenzo {

using platform::camera::ExposureMode;
using platform::camera::FocusMode;
using platform::camera::TorchMode;

CaptureSession::CaptureSession(std::shared_ptr<CaptureDevice> device)
    : device_(std::move(device)) {}

// Built once on first use; with no default video camera the session starts with no device instead
// of failing, and the instance is never deleted.
CaptureSession& CaptureSession::shared() {
    static CaptureSession* instance = [] {
        auto camera =
            platform::camera::CaptureDevice::defaultDevice(platform::camera::MediaType::video);
        std::shared_ptr<CaptureDevice> device;
        if (camera) {
            device = std::make_shared<PlatformCaptureDevice>(std::move(camera));
        }
        // Lives for the whole process, like the frame queues that may still read it at exit.
        return new CaptureSession(std::move(device));
    }();
    return *instance;
}

// Hands out a copy of the pointer under the lock, so a caller keeps its device alive even if
// setDevice or useCamera swaps it meanwhile.
std::shared_ptr<CaptureDevice> CaptureSession::device() const {
    std::lock_guard lock(mutex_);
    return device_;
}

void CaptureSession::setDevice(std::shared_ptr<CaptureDevice> device) {
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
}

// A null camera drops the device, and a camera that is already wrapped keeps its wrapper. Anything
// else gets a new wrapper, including a mock, since the cast fails for it.
void CaptureSession::useCamera(const std::shared_ptr<platform::camera::CaptureDevice>& camera) {
    std::lock_guard lock(mutex_);
    if (!camera) {
        device_.reset();
        return;
    }
    const auto* current = dynamic_cast<const PlatformCaptureDevice*>(device_.get());
    if (current && current->device() == camera) {
        return;
    }
    device_ = std::make_shared<PlatformCaptureDevice>(camera);
}

// Fetches the device once so that lock, setters and unlock all reach one object even if another
// thread swaps the current one. Focus and exposure move to the point only where both the point and
// the mode are supported; a lock error is returned as it came.
std::optional<platform::foundation::Error> CaptureSession::focus(platform::graphics::Point at) {
    const auto device = this->device();
    if (!device) {
        return makeError(ImageScannerControllerError::inputDevice);
    }
    if (auto error = device->lockForConfiguration()) {
        return error;
    }
    if (device->isFocusPointOfInterestSupported() &&
        device->isFocusModeSupported(FocusMode::autoFocus)) {
        device->setFocusPointOfInterest(at);
        device->setFocusMode(FocusMode::autoFocus);
    }
    if (device->isExposurePointOfInterestSupported() &&
        device->isExposureModeSupported(ExposureMode::continuousAutoExposure)) {
        device->setExposurePointOfInterest(at);
        device->setExposureMode(ExposureMode::continuousAutoExposure);
    }
    device->unlockForConfiguration();
    return std::nullopt;
}

// Switches back to continuous focus and exposure without moving the points of interest; the focus
// change also requires focus point-of-interest support, as in focus.
std::optional<platform::foundation::Error> CaptureSession::restoreContinuousFocus() {
    const auto device = this->device();
    if (!device) {
        return makeError(ImageScannerControllerError::inputDevice);
    }
    if (auto error = device->lockForConfiguration()) {
        return error;
    }
    if (device->isFocusPointOfInterestSupported() &&
        device->isFocusModeSupported(FocusMode::continuousAutoFocus)) {
        device->setFocusMode(FocusMode::continuousAutoFocus);
    }
    if (device->isExposurePointOfInterestSupported() &&
        device->isExposureModeSupported(ExposureMode::continuousAutoExposure)) {
        device->setExposureMode(ExposureMode::continuousAutoExposure);
    }
    device->unlockForConfiguration();
    return std::nullopt;
}

void CaptureSession::updateEditImageOrientation() {
    auto motionManager = std::make_shared<platform::motion::MotionManager>();
    motionManager->setAccelerometerUpdateInterval(0.01);
    if (!motionManager->isAccelerometerAvailable()) {
        return;
    }
    // Only the first usable reading is applied; later readings already queued find the flag set
    // and return.
    auto handled = std::make_shared<std::atomic<bool>>(false);
    // The handler keeps the manager alive until the first reading stops the updates.
    motionManager->startAccelerometerUpdates(
        platform::dispatch::Queue::serial("tolvarenzo.scanning.motion"),
        [this, motionManager, handled](
            const std::optional<platform::motion::AccelerometerData>& data,
            const std::optional<platform::foundation::Error>& error) {
            if (!data || error || handled->exchange(true)) {
                return;
            }
            const double x = data->acceleration.x;
            auto orientation = ImagePropertyOrientation::up;
            // x at or above 0.35 picks left, at or below −0.35 picks right, and anything else up:
            // x = 0.5 gives left, −0.2 gives up, −0.6 gives right.
            if (x >= 0.35) {
                orientation = ImagePropertyOrientation::left;
            } else if (x <= -0.35) {
                orientation = ImagePropertyOrientation::right;
            }
            // Local copies are used because the captured this and motionManager belong to the
            // handler that stopping releases.
            CaptureSession* self = this;
            self->setEditImageOrientation(orientation);
            // Stopping releases this handler: nothing captured is touched after it.
            const auto manager = motionManager;
            manager->stopAccelerometerUpdates();
            // A landscape device orientation then overrides the accelerometer's choice:
            // landscapeLeft gives right, and landscapeRight gives left.
            switch (platform::ui::currentDeviceOrientation()) {
                case platform::ui::DeviceOrientation::landscapeLeft:
                    self->setEditImageOrientation(ImagePropertyOrientation::right);
                    break;
                case platform::ui::DeviceOrientation::landscapeRight:
                    self->setEditImageOrientation(ImagePropertyOrientation::left);
                    break;
                default:
                    break;
            }
        });
}

// Returns unavailable when there is no camera or no torch, and unknown when the lock fails.
// Otherwise on flips to off and off to on, each reported as the new state; any other mode is left
// alone and reported as unknown. Every path that took the lock unlocks before returning.
TorchToggleResult CaptureSession::toggleCaptureTorch() {
    const auto device = this->device();
    if (!device || !device->isTorchAvailable()) {
        return TorchToggleResult::unavailable;
    }
    if (device->lockForConfiguration()) {
        return TorchToggleResult::unknown;
    }
    const TorchMode mode = device->torchMode();
    if (mode == TorchMode::on) {
        device->setTorchMode(TorchMode::off);
        device->unlockForConfiguration();
        return TorchToggleResult::off;
    }
    if (mode == TorchMode::off) {
        device->setTorchMode(TorchMode::on);
        device->unlockForConfiguration();
        return TorchToggleResult::on;
    }
    device->unlockForConfiguration();
    return TorchToggleResult::unknown;
}

}  // namespace tolvarenzo
