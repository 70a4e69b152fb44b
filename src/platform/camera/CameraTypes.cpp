/*
 * Converts camera enums to and from their integer raw values. It also maps fixed-size session
 * presets to frame dimensions and builds camera errors in the camera domain with a readable text
 * per code. Raw-value decoding rejects anything outside each enum's known range instead of casting
 * blindly, so values that come from outside cannot yield undeclared enumerators.
 */
#include "tolvarenzo/platform/camera/CameraTypes.h"

#include "tolvarenzo/platform/camera/CameraError.h"

namespace tolvarenzo::platform::camera {

namespace {

// Both bounds are inclusive. For DevicePosition's 0...2, a raw 2 decodes while 3 or -1 gives
// nullopt.
template <class E>
std::optional<E> inRange(std::int64_t raw, std::int64_t first, std::int64_t last) {
    if (raw < first || raw > last) {
        return std::nullopt;
    }
    return static_cast<E>(raw);
}

}  // namespace

std::int64_t rawValue(DevicePosition v) {
    return static_cast<std::int64_t>(v);
}
std::int64_t rawValue(AuthorizationStatus v) {
    return static_cast<std::int64_t>(v);
}
std::int64_t rawValue(TorchMode v) {
    return static_cast<std::int64_t>(v);
}
std::int64_t rawValue(FlashMode v) {
    return static_cast<std::int64_t>(v);
}
std::int64_t rawValue(FocusMode v) {
    return static_cast<std::int64_t>(v);
}
std::int64_t rawValue(ExposureMode v) {
    return static_cast<std::int64_t>(v);
}
std::int64_t rawValue(VideoOrientation v) {
    return static_cast<std::int64_t>(v);
}

template <>
std::optional<DevicePosition> fromRawValue<DevicePosition>(std::int64_t raw) {
    return inRange<DevicePosition>(raw, 0, 2);
}
template <>
std::optional<AuthorizationStatus> fromRawValue<AuthorizationStatus>(std::int64_t raw) {
    return inRange<AuthorizationStatus>(raw, 0, 3);
}
template <>
std::optional<TorchMode> fromRawValue<TorchMode>(std::int64_t raw) {
    return inRange<TorchMode>(raw, 0, 2);
}
template <>
std::optional<FlashMode> fromRawValue<FlashMode>(std::int64_t raw) {
    return inRange<FlashMode>(raw, 0, 2);
}
template <>
std::optional<FocusMode> fromRawValue<FocusMode>(std::int64_t raw) {
    return inRange<FocusMode>(raw, 0, 2);
}
template <>
std::optional<ExposureMode> fromRawValue<ExposureMode>(std::int64_t raw) {
    return inRange<ExposureMode>(raw, 0, 3);
}
template <>
std::optional<VideoOrientation> fromRawValue<VideoOrientation>(std::int64_t raw) {
    // Orientation values start at 1, so a raw 0 is rejected along with 5 and above.
    return inRange<VideoOrientation>(raw, 1, 4);
}

std::optional<FrameDimensions> presetDimensions(SessionPreset preset) {
    switch (preset) {
        case SessionPreset::hd1920x1080:
            return FrameDimensions{1920, 1080};
        case SessionPreset::vga640x480:
            return FrameDimensions{640, 480};
        // These presets have no fixed frame size, so callers get nullopt and must take the size
        // from elsewhere.
        case SessionPreset::photo:
        case SessionPreset::high:
            break;
    }
    return std::nullopt;
}

foundation::Error makeCameraError(CameraErrorCode code) {
    const char* text = "";
    switch (code) {
        case CameraErrorCode::deviceNotAvailable:
            text = "The camera cannot be opened.";
            break;
        case CameraErrorCode::deviceLockFailed:
            text = "The camera cannot be locked for configuration.";
            break;
        case CameraErrorCode::deviceInUse:
            text = "The camera is in use by another session.";
            break;
        case CameraErrorCode::torchUnavailable:
            text = "The torch cannot be switched on.";
            break;
        case CameraErrorCode::sessionNotRunning:
            text = "The capture session is not running.";
            break;
        case CameraErrorCode::noFrame:
            text = "The camera has delivered no picture yet.";
            break;
        case CameraErrorCode::photoFailed:
            text = "The photograph could not be made.";
            break;
    }
    // The enum's integer is the error code, so two errors compare by domain and code.
    return foundation::Error{cameraErrorDomain, static_cast<std::int64_t>(code), text};
}

}  // namespace tolvarenzo::platform::camera
