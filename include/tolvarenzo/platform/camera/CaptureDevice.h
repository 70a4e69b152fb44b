#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tolvarenzo/platform/camera/CameraTypes.h"
#include "tolvarenzo/platform/camera/FrameSource.h"
#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/foundation/NotificationCenter.h"
#include "tolvarenzo/platform/graphics/Geometry.h"

namespace tolvarenzo::platform::camera {

// What a camera can do. The defaults describe a plain webcam: every focus and exposure mode
// but custom exposure, points of interest, no torch.
struct DeviceCapabilities {
    bool hasTorch = false;
    // Takes still photographs; a camera that only streams video refuses a photo output.
    bool stillPhotos = true;
    bool focusPointOfInterestSupported = true;
    bool exposurePointOfInterestSupported = true;
    std::vector<FocusMode> focusModes{FocusMode::locked, FocusMode::autoFocus,
                                      FocusMode::continuousAutoFocus};
    std::vector<ExposureMode> exposureModes{ExposureMode::locked, ExposureMode::autoExpose,
                                            ExposureMode::continuousAutoExposure};
};

// How the host describes a camera it offers to the kit.
struct DeviceDescription {
    std::string uniqueID;
    std::string localizedName;
    DevicePosition position = DevicePosition::back;
    DeviceType deviceType = DeviceType::builtInWideAngleCamera;
    DeviceCapabilities capabilities;
    // How photographs are tagged by default: a phone held upright (portrait, EXIF "right")
    // unless the host mounts the camera otherwise (landscapeRight: EXIF "up").
    VideoOrientation photoOrientation = VideoOrientation::portrait;
    // How the camera is mounted; its pictures reach sessions as a phone sensor's.
    CameraMounting mounting = CameraMounting::phoneSensor;
};

// A camera: identity, torch, focus and exposure, behind a configuration lock, with a frame
// source for its pictures. Thread-safe. Changes made under the lock reach the hardware when
// the last lock is released, so isTorchActive() shows the torch as it was until then.
// Setters called without the lock, or with a mode the device does not support, are ignored.
class CaptureDevice : public std::enable_shared_from_this<CaptureDevice> {
  public:
    // Posted (object: the device) when subject-area-change monitoring is on and the picture
    // changed a lot since focus or exposure was last set at a point.
    static const foundation::NotificationName subjectAreaDidChangeNotification;

    static std::shared_ptr<CaptureDevice> make(DeviceDescription description,
                                               std::shared_ptr<FrameSource> source);

    // The registered back camera for video, else the first registered video camera.
    static std::shared_ptr<CaptureDevice> defaultDevice(MediaType mediaType);
    // The first registered camera of that type, media type and position.
    static std::shared_ptr<CaptureDevice> defaultDevice(DeviceType deviceType, MediaType mediaType,
                                                        DevicePosition position);

    // Authorisation, answered by the installed AuthorizationPolicy.
    static AuthorizationStatus authorizationStatus(MediaType mediaType);
    static void requestAccess(MediaType mediaType, std::function<void(bool granted)> handler);

    const std::string& uniqueID() const { return description_.uniqueID; }
    const std::string& localizedName() const { return description_.localizedName; }
    DevicePosition position() const { return description_.position; }
    DeviceType deviceType() const { return description_.deviceType; }
    bool hasMediaType(MediaType mediaType) const { return mediaType == MediaType::video; }
    VideoOrientation photoOrientation() const { return description_.photoOrientation; }
    CameraMounting mounting() const { return description_.mounting; }
    // The pictures as sessions take them: the host's source, turned for the mounting.
    const std::shared_ptr<FrameSource>& frameSource() const { return source_; }
    bool takesStillPhotos() const { return description_.capabilities.stillPhotos; }

    // Configuration lock: counted; unlock without a lock does nothing.
    std::optional<foundation::Error> lockForConfiguration();
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;

    // Torch.
    bool hasTorch() const;
    bool hasFlash() const { return hasTorch(); }
    bool isTorchAvailable() const;
    bool isTorchActive() const;
    float torchLevel() const;
    bool isTorchModeSupported(TorchMode mode) const;
    TorchMode torchMode() const;
    void setTorchMode(TorchMode mode);
    // Torch on at `level` in (0, 1]; an error for another level, without a usable torch or
    // without the lock.
    std::optional<foundation::Error> setTorchModeOn(float level);

    // Focus.
    bool isFocusModeSupported(FocusMode mode) const;
    FocusMode focusMode() const;
    void setFocusMode(FocusMode mode);
    bool isFocusPointOfInterestSupported() const;
    graphics::Point focusPointOfInterest() const;
    void setFocusPointOfInterest(graphics::Point point);

    // Exposure.
    bool isExposureModeSupported(ExposureMode mode) const;
    ExposureMode exposureMode() const;
    void setExposureMode(ExposureMode mode);
    bool isExposurePointOfInterestSupported() const;
    graphics::Point exposurePointOfInterest() const;
    void setExposurePointOfInterest(graphics::Point point);

    bool isSubjectAreaChangeMonitoringEnabled() const;
    void setSubjectAreaChangeMonitoringEnabled(bool enabled);

    // Host and test controls.
    // Every lock attempt fails with `error` while it is set.
    void setLockFailure(std::optional<foundation::Error> error);
    // The torch exists but cannot be used now (isTorchAvailable false, setTorchModeOn fails).
    void setTorchAvailable(bool available);
    // Posts subjectAreaDidChangeNotification on the calling thread when monitoring is on.
    void subjectAreaDidChange();
    // Called by a session with each frame: watches for a large change of the picture.
    void observeFrame(const ui::Bitmap& frame);

    // Internal: which session uses the device as input (one at a time).
    bool claim(const void* session);
    void release(const void* session);

    explicit CaptureDevice(DeviceDescription description, std::shared_ptr<FrameSource> source);

  private:
    void applyLocked();

    const DeviceDescription description_;
    const std::shared_ptr<FrameSource> source_;

    mutable std::mutex mutex_;
    int lockCount_ = 0;
    std::optional<foundation::Error> lockFailure_;
    bool torchAvailable_ = true;
    TorchMode torchMode_ = TorchMode::off;
    float torchLevel_ = 0;
    bool torchActive_ = false;
    FocusMode focusMode_ = FocusMode::continuousAutoFocus;
    ExposureMode exposureMode_ = ExposureMode::continuousAutoExposure;
    graphics::Point focusPoint_{0.5, 0.5};
    graphics::Point exposurePoint_{0.5, 0.5};
    bool monitoring_ = false;
    const void* claimedBy_ = nullptr;
    std::vector<float> reference_;  // coarse luma of the picture when focus was last set
    bool referenceStale_ = true;
};

}  // namespace tolvarenzo::platform::camera
