/*
 * Implements PlatformCaptureDevice by forwarding each call unchanged to the wrapped platform
 * camera, adding no state, checks or locking of its own. Callers follow the platform's rules
 * through it: lockForConfiguration has to succeed before the setters are used, and
 * unlockForConfiguration follows them.
 */
#include "scanning/CaptureDevice.h"

#include "tolvarenzo/platform/camera/CaptureDevice.h"

namespace tolvarenzo {

// The pointer is stored without a null check; CaptureSession only builds a wrapper around a camera
// it has already tested for null.
PlatformCaptureDevice::PlatformCaptureDevice(
    std::shared_ptr<platform::camera::CaptureDevice> device)
    : device_(std::move(device)) {}

CaptureDevice::TorchMode PlatformCaptureDevice::torchMode() const {
    return device_->torchMode();
}
// Changes only the torch; CaptureSession::toggleCaptureTorch holds the configuration lock around
// this call.
void PlatformCaptureDevice::setTorchMode(TorchMode mode) {
    device_->setTorchMode(mode);
}
bool PlatformCaptureDevice::isTorchAvailable() const {
    return device_->isTorchAvailable();
}
CaptureDevice::FocusMode PlatformCaptureDevice::focusMode() const {
    return device_->focusMode();
}
void PlatformCaptureDevice::setFocusMode(FocusMode mode) {
    device_->setFocusMode(mode);
}
CaptureDevice::Point PlatformCaptureDevice::focusPointOfInterest() const {
    return device_->focusPointOfInterest();
}
void PlatformCaptureDevice::setFocusPointOfInterest(Point point) {
    device_->setFocusPointOfInterest(point);
}
bool PlatformCaptureDevice::isFocusPointOfInterestSupported() const {
    return device_->isFocusPointOfInterestSupported();
}
CaptureDevice::ExposureMode PlatformCaptureDevice::exposureMode() const {
    return device_->exposureMode();
}
void PlatformCaptureDevice::setExposureMode(ExposureMode mode) {
    device_->setExposureMode(mode);
}
CaptureDevice::Point PlatformCaptureDevice::exposurePointOfInterest() const {
    return device_->exposurePointOfInterest();
}
void PlatformCaptureDevice::setExposurePointOfInterest(Point point) {
    device_->setExposurePointOfInterest(point);
}
bool PlatformCaptureDevice::isExposurePointOfInterestSupported() const {
    return device_->isExposurePointOfInterestSupported();
}
bool PlatformCaptureDevice::isSubjectAreaChangeMonitoringEnabled() const {
    return device_->isSubjectAreaChangeMonitoringEnabled();
}
void PlatformCaptureDevice::setSubjectAreaChangeMonitoringEnabled(bool enabled) {
    device_->setSubjectAreaChangeMonitoringEnabled(enabled);
}
bool PlatformCaptureDevice::isFocusModeSupported(FocusMode mode) const {
    return device_->isFocusModeSupported(mode);
}
bool PlatformCaptureDevice::isExposureModeSupported(ExposureMode mode) const {
    return device_->isExposureModeSupported(mode);
}
void PlatformCaptureDevice::unlockForConfiguration() {
    device_->unlockForConfiguration();
}
// Returns the camera's own result: nullopt means the lock is held and an unlock is owed, while an
// error means no lock was taken.
std::optional<platform::foundation::Error> PlatformCaptureDevice::lockForConfiguration() {
    return device_->lockForConfiguration();
}

}  // namespace tolvarenzo
