/*
 * Declares the camera interface the scanning code talks to, with two implementations: one
 * forwarding to a real platform camera and one of plain stored values for tests. CaptureSession
 * holds whichever is current through the base class, so its focus and torch logic runs the same
 * against either. CaptureSession calls the setters only between a successful lockForConfiguration
 * and unlockForConfiguration.
 */
#pragma once

#include <memory>
#include <optional>

#include "tolvarenzo/platform/camera/CameraTypes.h"
#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/graphics/Geometry.h"

namespace tolvarenzo::platform::camera {
// Only declared, since this header uses it solely through shared_ptr; the full type is included in
// the .cpp.
class CaptureDevice;
}

namespace tolvarenzo {

// The camera members the focus and torch operations use, so tests can stand in for a camera.
class CaptureDevice {
  public:
    using TorchMode = platform::camera::TorchMode;
    using FocusMode = platform::camera::FocusMode;
    using ExposureMode = platform::camera::ExposureMode;
    using Point = platform::graphics::Point;

    // Virtual so deleting through a CaptureDevice pointer reaches the concrete type.
    virtual ~CaptureDevice() = default;

    virtual TorchMode torchMode() const = 0;
    virtual void setTorchMode(TorchMode mode) = 0;
    virtual bool isTorchAvailable() const = 0;
    virtual FocusMode focusMode() const = 0;
    virtual void setFocusMode(FocusMode mode) = 0;
    virtual Point focusPointOfInterest() const = 0;
    virtual void setFocusPointOfInterest(Point point) = 0;
    // The support queries gate the setters: CaptureSession sets a point of interest or a mode only
    // after these report true.
    virtual bool isFocusPointOfInterestSupported() const = 0;
    virtual ExposureMode exposureMode() const = 0;
    virtual void setExposureMode(ExposureMode mode) = 0;
    virtual Point exposurePointOfInterest() const = 0;
    virtual void setExposurePointOfInterest(Point point) = 0;
    virtual bool isExposurePointOfInterestSupported() const = 0;
    virtual bool isSubjectAreaChangeMonitoringEnabled() const = 0;
    virtual void setSubjectAreaChangeMonitoringEnabled(bool enabled) = 0;
    virtual bool isFocusModeSupported(FocusMode mode) const = 0;
    virtual bool isExposureModeSupported(ExposureMode mode) const = 0;
    virtual void unlockForConfiguration() = 0;
    // nullopt grants the lock; on an error CaptureSession runs no setter and no unlock.
    virtual std::optional<platform::foundation::Error> lockForConfiguration() = 0;
};

// A platform camera behind the interface; every member forwards to the camera's own.
class PlatformCaptureDevice final : public CaptureDevice {
  public:
    explicit PlatformCaptureDevice(std::shared_ptr<platform::camera::CaptureDevice> device);

    // CaptureSession::useCamera compares this pointer with an incoming camera so it can keep the
    // existing wrapper for the same camera.
    const std::shared_ptr<platform::camera::CaptureDevice>& device() const { return device_; }

    TorchMode torchMode() const override;
    void setTorchMode(TorchMode mode) override;
    bool isTorchAvailable() const override;
    FocusMode focusMode() const override;
    void setFocusMode(FocusMode mode) override;
    Point focusPointOfInterest() const override;
    void setFocusPointOfInterest(Point point) override;
    bool isFocusPointOfInterestSupported() const override;
    ExposureMode exposureMode() const override;
    void setExposureMode(ExposureMode mode) override;
    Point exposurePointOfInterest() const override;
    void setExposurePointOfInterest(Point point) override;
    bool isExposurePointOfInterestSupported() const override;
    bool isSubjectAreaChangeMonitoringEnabled() const override;
    void setSubjectAreaChangeMonitoringEnabled(bool enabled) override;
    bool isFocusModeSupported(FocusMode mode) const override;
    bool isExposureModeSupported(ExposureMode mode) const override;
    void unlockForConfiguration() override;
    std::optional<platform::foundation::Error> lockForConfiguration() override;

  private:
    std::shared_ptr<platform::camera::CaptureDevice> device_;
};

// A camera of plain stored values: every mode supported, the lock always granted. Used by
// tests only.
class MockCaptureDevice final : public CaptureDevice {
  public:
    // Torch off and available by default, so the first toggleCaptureTorch on a fresh mock turns it
    // on.
    TorchMode torchModeValue = TorchMode::off;
    bool isTorchAvailableValue = true;
    // Starts in the continuous modes that restoreContinuousFocus sets, so a restore on a fresh
    // mock leaves these values as they were.
    FocusMode focusModeValue = FocusMode::continuousAutoFocus;
    // Both points start at (0.5, 0.5); focus overwrites them with the requested point when the
    // matching support flag is true.
    Point focusPointOfInterestValue{0.5, 0.5};
    bool isFocusPointOfInterestSupportedValue = true;
    ExposureMode exposureModeValue = ExposureMode::continuousAutoExposure;
    Point exposurePointOfInterestValue{0.5, 0.5};
    bool isExposurePointOfInterestSupportedValue = true;
    // Only stored; nothing in CaptureSession reads or sets it.
    bool isSubjectAreaChangeMonitoringEnabledValue = false;

    TorchMode torchMode() const override { return torchModeValue; }
    void setTorchMode(TorchMode mode) override { torchModeValue = mode; }
    bool isTorchAvailable() const override { return isTorchAvailableValue; }
    FocusMode focusMode() const override { return focusModeValue; }
    void setFocusMode(FocusMode mode) override { focusModeValue = mode; }
    Point focusPointOfInterest() const override { return focusPointOfInterestValue; }
    void setFocusPointOfInterest(Point point) override { focusPointOfInterestValue = point; }
    bool isFocusPointOfInterestSupported() const override {
        return isFocusPointOfInterestSupportedValue;
    }
    ExposureMode exposureMode() const override { return exposureModeValue; }
    void setExposureMode(ExposureMode mode) override { exposureModeValue = mode; }
    Point exposurePointOfInterest() const override { return exposurePointOfInterestValue; }
    void setExposurePointOfInterest(Point point) override { exposurePointOfInterestValue = point; }
    bool isExposurePointOfInterestSupported() const override {
        return isExposurePointOfInterestSupportedValue;
    }
    bool isSubjectAreaChangeMonitoringEnabled() const override {
        return isSubjectAreaChangeMonitoringEnabledValue;
    }
    void setSubjectAreaChangeMonitoringEnabled(bool enabled) override {
        isSubjectAreaChangeMonitoringEnabledValue = enabled;
    }
    // Every mode counts as supported, so in CaptureSession's checks only the point-of-interest
    // flags decide whether modes change.
    bool isFocusModeSupported(FocusMode) const override { return true; }
    bool isExposureModeSupported(ExposureMode) const override { return true; }
    // Locking is not tracked, so a test cannot see whether lock and unlock calls pair up.
    void unlockForConfiguration() override {}
    // Always grants the lock, so the lock-failure branches in CaptureSession cannot be reached
    // with this mock.
    std::optional<platform::foundation::Error> lockForConfiguration() override {
        return std::nullopt;
    }
};

}  // namespace tolvarenzo
