#include "ToggleTorch.h"

#include "tolvarenzo/platform/camera/CaptureDevice.h"

namespace tolvarenzo {

namespace camera = platform::camera;

void toggleTorch() {
    auto device = camera::CaptureDevice::defaultDevice(camera::MediaType::video);
    if (!device || !device->hasTorch()) {
        return;
    }
    if (device->lockForConfiguration()) {
        return;
    }
    if (device->setTorchModeOn(1.0f)) {
        // Torch refused: release the lock taken above so the device stays configurable.
        device->unlockForConfiguration();
        return;
    }
    // The torch reports its state from before this configuration until the lock is released,
    // so "active" here means it was on and the toggle turns it off.
    device->setTorchMode(device->isTorchActive() ? camera::TorchMode::off : camera::TorchMode::on);
    device->unlockForConfiguration();
}

}  // namespace tolvarenzo
