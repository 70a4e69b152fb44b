#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "tolvarenzo/platform/camera/CameraTypes.h"

namespace tolvarenzo::platform::camera {

class CaptureDevice;

// The cameras the host offers, in the order it added them; the host decides which is front
// and which is back through each device's description. Thread-safe.
class DeviceRegistry {
  public:
    static DeviceRegistry& shared();

    void add(std::shared_ptr<CaptureDevice> device);
    void remove(const std::shared_ptr<CaptureDevice>& device);
    void removeAll();
    std::vector<std::shared_ptr<CaptureDevice>> devices() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<CaptureDevice>> devices_;
};

// The registered devices of the given types and media type at a position (unspecified:
// every position), in registration order.
class DiscoverySession {
  public:
    DiscoverySession(std::vector<DeviceType> deviceTypes, MediaType mediaType,
                     DevicePosition position);
    std::vector<std::shared_ptr<CaptureDevice>> devices() const;

  private:
    std::vector<DeviceType> deviceTypes_;
    MediaType mediaType_;
    DevicePosition position_;
};

}  // namespace tolvarenzo::platform::camera
