/*
 * Models a camera device with a fixed description and capabilities, a frame source adjusted for
 * its mounting, and mutable torch, focus, exposure and subject-monitoring settings guarded by one
 * mutex. Setters only take effect between lockForConfiguration and unlockForConfiguration, and the
 * torch's active state is recomputed when the last lock is released. observeFrame compares a
 * coarse luma signature of each frame with a reference and posts subjectAreaDidChangeNotification
 * on a large change. claim and release let one session at a time own the device, and static
 * helpers pick default devices and forward authorization to the installed policy.
 */
#include "tolvarenzo/platform/camera/CaptureDevice.h"

#include <algorithm>
#include <cmath>

#include "FrameOps.h"
#include "MountedFrameSource.h"
#include "tolvarenzo/platform/camera/AuthorizationPolicy.h"
#include "tolvarenzo/platform/camera/CameraError.h"
#include "tolvarenzo/platform/camera/DeviceRegistry.h"

namespace tolvarenzo::platform::camera {

namespace {

// Mean luma change (0...255) over the coarse grid that counts as a new subject.
constexpr float kSubjectChangeThreshold = 24.0f;

}  // namespace

const foundation::NotificationName CaptureDevice::subjectAreaDidChangeNotification =
    "CaptureDeviceSubjectAreaDidChangeNotification";

// The initializer reads description_ after moving into it, so description_ must be declared before
// source_.
CaptureDevice::CaptureDevice(DeviceDescription description, std::shared_ptr<FrameSource> source)
    : description_(std::move(description)),
      source_(mountedSource(std::move(source), description_.mounting)) {}

std::shared_ptr<CaptureDevice> CaptureDevice::make(DeviceDescription description,
                                                   std::shared_ptr<FrameSource> source) {
    return std::make_shared<CaptureDevice>(std::move(description), std::move(source));
}

// A back camera with the media type wins at once. Otherwise the first match in registry order is
// returned, or null when nothing matches.
std::shared_ptr<CaptureDevice> CaptureDevice::defaultDevice(MediaType mediaType) {
    const auto devices = DeviceRegistry::shared().devices();
    std::shared_ptr<CaptureDevice> first;
    for (const auto& device : devices) {
        if (!device->hasMediaType(mediaType)) {
            continue;
        }
        if (device->position() == DevicePosition::back) {
            return device;
        }
        if (!first) {
            first = device;
        }
    }
    return first;
}

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDevice(DeviceType deviceType,
                                                            MediaType mediaType,
                                                            DevicePosition position) {
    // Discovery filters by type, media and position, and the first result is taken.
    const auto devices = DiscoverySession({deviceType}, mediaType, position).devices();
    return devices.empty() ? nullptr : devices.front();
}

AuthorizationStatus CaptureDevice::authorizationStatus(MediaType mediaType) {
    return authorizationPolicy()->authorizationStatus(mediaType);
}

void CaptureDevice::requestAccess(MediaType mediaType, std::function<void(bool)> handler) {
    authorizationPolicy()->requestAccess(mediaType, std::move(handler));
}

std::optional<foundation::Error> CaptureDevice::lockForConfiguration() {
    std::lock_guard lock(mutex_);
    // An injected failure makes every lock attempt fail without changing the count.
    if (lockFailure_) {
        return lockFailure_;
    }
    // Locks are counted, so nested locks need as many unlocks.
    ++lockCount_;
    return std::nullopt;
}

void CaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(mutex_);
    // An unlock without a lock is ignored, so the count never underflows.
    if (lockCount_ == 0) {
        return;
    }
    // Only the final unlock applies the settings. For example, lock twice, set the torch on,
    // unlock once, and the torch is still dark.
    if (--lockCount_ == 0) {
        applyLocked();
    }
}

bool CaptureDevice::isLockedForConfiguration() const {
    std::lock_guard lock(mutex_);
    return lockCount_ > 0;
}

void CaptureDevice::applyLocked() {
    // The torch lights only with torch hardware, current availability and mode on. Losing any one
    // of the three turns it off at the next apply.
    torchActive_ =
        description_.capabilities.hasTorch && torchAvailable_ && torchMode_ == TorchMode::on;
}

bool CaptureDevice::hasTorch() const {
    return description_.capabilities.hasTorch;
}

bool CaptureDevice::isTorchAvailable() const {
    std::lock_guard lock(mutex_);
    return description_.capabilities.hasTorch && torchAvailable_;
}

bool CaptureDevice::isTorchActive() const {
    std::lock_guard lock(mutex_);
    return torchActive_;
}

float CaptureDevice::torchLevel() const {
    std::lock_guard lock(mutex_);
    // While inactive the level reads 0, even when a level is stored.
    return torchActive_ ? torchLevel_ : 0.0f;
}

// The mode is not examined: every mode counts as supported exactly when the device has a torch.
bool CaptureDevice::isTorchModeSupported(TorchMode) const {
    return hasTorch();
}

TorchMode CaptureDevice::torchMode() const {
    std::lock_guard lock(mutex_);
    return torchMode_;
}

void CaptureDevice::setTorchMode(TorchMode mode) {
    std::lock_guard lock(mutex_);
    // This is silently ignored when the device is not locked or has no torch.
    if (lockCount_ == 0 || !description_.capabilities.hasTorch) {
        return;
    }
    torchMode_ = mode;
    // Switching on with no level yet gives full strength.
    if (mode == TorchMode::on && torchLevel_ <= 0) {
        torchLevel_ = 1.0f;
    }
}

std::optional<foundation::Error> CaptureDevice::setTorchModeOn(float level) {
    std::lock_guard lock(mutex_);
    if (lockCount_ == 0) {
        return makeCameraError(CameraErrorCode::deviceLockFailed);
    }
    // The level must lie in (0, 1]. The negated test also rejects NaN, so 0.5 passes while 0, 1.5
    // or NaN give torchUnavailable.
    if (!description_.capabilities.hasTorch || !torchAvailable_ || !(level > 0.0f) ||
        level > 1.0f) {
        return makeCameraError(CameraErrorCode::torchUnavailable);
    }
    // Unlike setTorchMode this reports errors, but the torch still only lights at the final
    // unlock.
    torchMode_ = TorchMode::on;
    torchLevel_ = level;
    return std::nullopt;
}

bool CaptureDevice::isFocusModeSupported(FocusMode mode) const {
    const auto& modes = description_.capabilities.focusModes;
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

FocusMode CaptureDevice::focusMode() const {
    std::lock_guard lock(mutex_);
    return focusMode_;
}

void CaptureDevice::setFocusMode(FocusMode mode) {
    // An unsupported mode is dropped before the lock is even taken.
    if (!isFocusModeSupported(mode)) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (lockCount_ == 0) {
        return;
    }
    focusMode_ = mode;
}

bool CaptureDevice::isFocusPointOfInterestSupported() const {
    return description_.capabilities.focusPointOfInterestSupported;
}

graphics::Point CaptureDevice::focusPointOfInterest() const {
    std::lock_guard lock(mutex_);
    return focusPoint_;
}

void CaptureDevice::setFocusPointOfInterest(graphics::Point point) {
    if (!isFocusPointOfInterestSupported()) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (lockCount_ == 0) {
        return;
    }
    focusPoint_ = point;
    // A new point of interest marks the luma reference stale, so the next frame becomes the
    // baseline instead of counting as a change.
    referenceStale_ = true;
}

bool CaptureDevice::isExposureModeSupported(ExposureMode mode) const {
    const auto& modes = description_.capabilities.exposureModes;
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

ExposureMode CaptureDevice::exposureMode() const {
    std::lock_guard lock(mutex_);
    return exposureMode_;
}

void CaptureDevice::setExposureMode(ExposureMode mode) {
    if (!isExposureModeSupported(mode)) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (lockCount_ == 0) {
        return;
    }
    exposureMode_ = mode;
}

bool CaptureDevice::isExposurePointOfInterestSupported() const {
    return description_.capabilities.exposurePointOfInterestSupported;
}

graphics::Point CaptureDevice::exposurePointOfInterest() const {
    std::lock_guard lock(mutex_);
    return exposurePoint_;
}

void CaptureDevice::setExposurePointOfInterest(graphics::Point point) {
    if (!isExposurePointOfInterestSupported()) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (lockCount_ == 0) {
        return;
    }
    exposurePoint_ = point;
    referenceStale_ = true;
}

bool CaptureDevice::isSubjectAreaChangeMonitoringEnabled() const {
    std::lock_guard lock(mutex_);
    return monitoring_;
}

void CaptureDevice::setSubjectAreaChangeMonitoringEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    if (lockCount_ == 0) {
        return;
    }
    monitoring_ = enabled;
    // Turning monitoring on or off also resets the baseline.
    referenceStale_ = true;
}

// Injects the error that later lock attempts return, and nullopt clears it.
void CaptureDevice::setLockFailure(std::optional<foundation::Error> error) {
    std::lock_guard lock(mutex_);
    lockFailure_ = std::move(error);
}

void CaptureDevice::setTorchAvailable(bool available) {
    std::lock_guard lock(mutex_);
    torchAvailable_ = available;
    // Losing availability darkens the torch at once. Regaining it reapplies immediately only when
    // unlocked, and otherwise waits for the final unlock.
    if (!available) {
        torchActive_ = false;
    } else if (lockCount_ == 0) {
        applyLocked();
    }
}

// The mutex is released before posting, so no observer runs while it is held.
void CaptureDevice::subjectAreaDidChange() {
    {
        std::lock_guard lock(mutex_);
        if (!monitoring_) {
            return;
        }
    }
    // shared_from_this requires the device to be owned by a shared_ptr, as make() arranges.
    foundation::NotificationCenter::defaultCenter()->post(subjectAreaDidChangeNotification,
                                                          shared_from_this());
}

void CaptureDevice::observeFrame(const ui::Bitmap& frame) {
    {
        std::lock_guard lock(mutex_);
        if (!monitoring_) {
            return;
        }
    }
    // The signature is computed outside the lock so other setters are not blocked.
    std::vector<float> signature = lumaSignature(frame);
    // A frame yielding no signature is ignored.
    if (signature.empty()) {
        return;
    }
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // The first frame, a stale reference or a changed grid size just sets the baseline and
        // reports nothing.
        if (referenceStale_ || reference_.size() != signature.size()) {
            reference_ = std::move(signature);
            referenceStale_ = false;
            return;
        }
        float total = 0;
        for (std::size_t i = 0; i < signature.size(); ++i) {
            total += std::fabs(signature[i] - reference_[i]);
        }
        // The mean absolute difference is compared with the threshold. With 64 cells each
        // differing by 30, the mean is 30 > 24, a change; a difference of 20 in each cell is not.
        if (total / static_cast<float>(signature.size()) > kSubjectChangeThreshold) {
            // Once per change: the new picture becomes the reference.
            reference_ = std::move(signature);
            changed = true;
        }
    }
    if (changed) {
        subjectAreaDidChange();
    }
}

bool CaptureDevice::claim(const void* session) {
    std::lock_guard lock(mutex_);
    // Another owner refuses the claim, while a repeat claim by the same session succeeds.
    if (claimedBy_ != nullptr && claimedBy_ != session) {
        return false;
    }
    claimedBy_ = session;
    return true;
}

void CaptureDevice::release(const void* session) {
    std::lock_guard lock(mutex_);
    // Only the owning session's release frees the device, so a stray release by another session
    // does nothing.
    if (claimedBy_ == session) {
        claimedBy_ = nullptr;
    }
}

}  // namespace tolvarenzo::platform::camera
