#pragma once

#include <cstdint>
#include <optional>

namespace tolvarenzo::platform::camera {

enum class MediaType { video, audio };

// Where a camera faces. Raw values: unspecified 0, back 1, front 2.
enum class DevicePosition { unspecified, back, front };

enum class DeviceType { builtInWideAngleCamera, external };

// Raw values: notDetermined 0, restricted 1, denied 2, authorized 3.
enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

// Raw values: off 0, on 1, autoMode 2 ("auto" is a C++ keyword).
enum class TorchMode { off, on, autoMode };
enum class FlashMode { off, on, autoMode };

// Raw values: locked 0, autoFocus 1, continuousAutoFocus 2.
enum class FocusMode { locked, autoFocus, continuousAutoFocus };

// Raw values: locked 0, autoExpose 1, continuousAutoExposure 2, custom 3.
enum class ExposureMode { locked, autoExpose, continuousAutoExposure, custom };

// How the picture is turned relative to the sensor, which delivers landscapeRight frames.
// Raw values: portrait 1, portraitUpsideDown 2, landscapeRight 3, landscapeLeft 4.
enum class VideoOrientation { portrait = 1, portraitUpsideDown, landscapeRight, landscapeLeft };

// How a camera is mounted, seen from the person looking at the portrait screen: which way
// its pictures come. The kit reads every camera as a phone's sensor (pictures a quarter
// turned, landscape, that a portrait connection turns back); a device mounted otherwise
// turns its pictures into that form first, so preview, detection, photograph and crop
// stay upright.
enum class CameraMounting {
    phoneSensor,          // a phone's back or front camera (the default)
    upright,              // a desk or kiosk webcam: pictures come upright
    upsideDown,           // hung upside down: pictures come turned half round
    phoneSensorReversed,  // a sensor turned the other way: a quarter the other way
};

// Frame sizes: photo and high keep the source's own size; the other two deliver exactly
// 1920x1080 and 640x480 (scaled and cropped to fill, keeping the aspect ratio).
enum class SessionPreset { photo, high, hd1920x1080, vga640x480 };

// How the preview fits the video into the layer's bounds.
enum class VideoGravity { resizeAspect, resizeAspectFill, resize };

enum class VideoCodec { jpeg };

std::int64_t rawValue(DevicePosition v);
std::int64_t rawValue(AuthorizationStatus v);
std::int64_t rawValue(TorchMode v);
std::int64_t rawValue(FlashMode v);
std::int64_t rawValue(FocusMode v);
std::int64_t rawValue(ExposureMode v);
std::int64_t rawValue(VideoOrientation v);

template <class E>
std::optional<E> fromRawValue(std::int64_t raw);
template <>
std::optional<DevicePosition> fromRawValue<DevicePosition>(std::int64_t raw);
template <>
std::optional<AuthorizationStatus> fromRawValue<AuthorizationStatus>(std::int64_t raw);
template <>
std::optional<TorchMode> fromRawValue<TorchMode>(std::int64_t raw);
template <>
std::optional<FlashMode> fromRawValue<FlashMode>(std::int64_t raw);
template <>
std::optional<FocusMode> fromRawValue<FocusMode>(std::int64_t raw);
template <>
std::optional<ExposureMode> fromRawValue<ExposureMode>(std::int64_t raw);
template <>
std::optional<VideoOrientation> fromRawValue<VideoOrientation>(std::int64_t raw);

// Fixed frame size of a preset; nullopt for photo and high (the source's own size).
struct FrameDimensions {
    int width = 0;
    int height = 0;
    friend bool operator==(const FrameDimensions&, const FrameDimensions&) = default;
};
std::optional<FrameDimensions> presetDimensions(SessionPreset preset);

}  // namespace tolvarenzo::platform::camera
