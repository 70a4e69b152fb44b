#pragma once

#include "tolvarenzo/platform/foundation/Error.h"

namespace tolvarenzo::platform::camera {

// Errors of the camera platform, all in the domain "tolvarenzo.camera".
enum class CameraErrorCode {
    deviceNotAvailable = 1,  // the device's frames cannot be opened
    deviceLockFailed,        // the configuration lock was refused
    deviceInUse,             // the device already feeds another session
    torchUnavailable,        // no torch, or the torch refused the level
    sessionNotRunning,       // a photograph was asked of a session that is not running
    noFrame,                 // the session has no frame to make a photograph from
    photoFailed,             // the photo pipeline failed
};

inline constexpr const char* cameraErrorDomain = "tolvarenzo.camera";

foundation::Error makeCameraError(CameraErrorCode code);

}  // namespace tolvarenzo::platform::camera
