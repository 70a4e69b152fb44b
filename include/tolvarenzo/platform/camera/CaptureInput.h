#pragma once

#include <memory>

#include "tolvarenzo/platform/foundation/Result.h"

namespace tolvarenzo::platform::camera {

class CaptureDevice;

// Something that feeds a capture session.
class CaptureInput {
  public:
    virtual ~CaptureInput() = default;
};

// A camera as a session input. Making one opens the camera's frame source.
class DeviceInput final : public CaptureInput {
  public:
    // The input, or the source's error when the camera cannot be opened.
    static foundation::Result<std::shared_ptr<DeviceInput>> make(
        const std::shared_ptr<CaptureDevice>& device);

    const std::shared_ptr<CaptureDevice>& device() const { return device_; }

    explicit DeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}

  private:
    std::shared_ptr<CaptureDevice> device_;
};

}  // namespace tolvarenzo::platform::camera
