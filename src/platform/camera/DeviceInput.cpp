/*
 * Makes a device input only when the device exists and has a frame source that opens. Otherwise it
 * returns deviceNotAvailable or the source's own open error.
 */
#include "tolvarenzo/platform/camera/CaptureInput.h"

#include "tolvarenzo/platform/camera/CameraError.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"

namespace tolvarenzo::platform::camera {

foundation::Result<std::shared_ptr<DeviceInput>> DeviceInput::make(
    const std::shared_ptr<CaptureDevice>& device) {
    if (!device || !device->frameSource()) {
        return makeCameraError(CameraErrorCode::deviceNotAvailable);
    }
    if (auto error = device->frameSource()->open()) {
        return *error;
    }
    return std::make_shared<DeviceInput>(device);
}

}  // namespace tolvarenzo::platform::camera
