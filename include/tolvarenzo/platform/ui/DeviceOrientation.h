#pragma once

namespace tolvarenzo::platform::ui {

// How the device is held, as the platform reports it. Raw values: unknown 0, portrait 1,
// portraitUpsideDown 2, landscapeLeft 3, landscapeRight 4, faceUp 5, faceDown 6.
enum class DeviceOrientation {
    unknown = 0,
    portrait = 1,
    portraitUpsideDown = 2,
    landscapeLeft = 3,
    landscapeRight = 4,
    faceUp = 5,
    faceDown = 6
};

// The device's current orientation: unknown until the host (or a test) sets it, as on a
// desktop with no sensor. Safe on any thread.
DeviceOrientation currentDeviceOrientation();
void setCurrentDeviceOrientation(DeviceOrientation orientation);

}  // namespace tolvarenzo::platform::ui
