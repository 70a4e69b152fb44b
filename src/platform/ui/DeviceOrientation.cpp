/*
 * Keeps the process-wide device orientation in one atomic, so any thread can read or set it; it
 * starts as unknown.
 */
#include "tolvarenzo/platform/ui/DeviceOrientation.h"

#include <atomic>

namespace tolvarenzo::platform::ui {

namespace {
std::atomic<DeviceOrientation> orientation{DeviceOrientation::unknown};
}

DeviceOrientation currentDeviceOrientation() {
    return orientation.load();
}

void setCurrentDeviceOrientation(DeviceOrientation value) {
    orientation.store(value);
}

}  // namespace tolvarenzo::platform::ui
