/*
 * Keeps the process-wide list of capture devices behind a mutex, ignoring nulls and duplicates.
 * DiscoverySession filters a copy of this list by device type, position and media type.
 */
#include "tolvarenzo/platform/camera/DeviceRegistry.h"

#include <algorithm>

#include "tolvarenzo/platform/camera/CaptureDevice.h"

namespace tolvarenzo::platform::camera {

// A function-local static is created on first use, and C++ makes that initialisation thread-safe.
DeviceRegistry& DeviceRegistry::shared() {
    static DeviceRegistry registry;
    return registry;
}

void DeviceRegistry::add(std::shared_ptr<CaptureDevice> device) {
    if (!device) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Devices are compared by pointer, so the same shared_ptr is listed only once.
    if (std::find(devices_.begin(), devices_.end(), device) == devices_.end()) {
        devices_.push_back(std::move(device));
    }
}

void DeviceRegistry::remove(const std::shared_ptr<CaptureDevice>& device) {
    std::lock_guard lock(mutex_);
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

void DeviceRegistry::removeAll() {
    std::lock_guard lock(mutex_);
    devices_.clear();
}

// A copy is returned so callers can walk the list without holding the lock.
std::vector<std::shared_ptr<CaptureDevice>> DeviceRegistry::devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

DiscoverySession::DiscoverySession(std::vector<DeviceType> deviceTypes, MediaType mediaType,
                                   DevicePosition position)
    : deviceTypes_(std::move(deviceTypes)), mediaType_(mediaType), position_(position) {}

// Keeps a device when its type is in the list, its position matches (or unspecified was asked
// for), and it offers the media type. An empty type list matches nothing, and the results keep
// registration order.
std::vector<std::shared_ptr<CaptureDevice>> DiscoverySession::devices() const {
    std::vector<std::shared_ptr<CaptureDevice>> out;
    for (const auto& device : DeviceRegistry::shared().devices()) {
        const bool typeMatches = std::find(deviceTypes_.begin(), deviceTypes_.end(),
                                           device->deviceType()) != deviceTypes_.end();
        const bool positionMatches =
            position_ == DevicePosition::unspecified || device->position() == position_;
        if (typeMatches && positionMatches && device->hasMediaType(mediaType_)) {
            out.push_back(device);
        }
    }
    return out;
}

}  // namespace tolvarenzo::platform::camera
