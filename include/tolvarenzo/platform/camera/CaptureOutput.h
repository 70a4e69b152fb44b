#pragma once

#include <memory>
#include <mutex>

#include "tolvarenzo/platform/camera/CameraTypes.h"
#include "tolvarenzo/platform/camera/CaptureConnection.h"

namespace tolvarenzo::platform::camera {

class CaptureSession;

// Something a capture session feeds. An output belongs to at most one session.
class CaptureOutput : public std::enable_shared_from_this<CaptureOutput> {
  public:
    virtual ~CaptureOutput() = default;

    // The video connection: present while the output is in a session that has a camera
    // input; the same object every time.
    std::shared_ptr<CaptureConnection> connection(MediaType mediaType) const;

    // Internal: called by the session that adds or removes the output.
    void attach(const std::shared_ptr<CaptureSession>& session, VideoOrientation orientation);
    void detach();
    std::shared_ptr<CaptureSession> session() const;

  protected:
    mutable std::mutex outputMutex_;

  private:
    std::weak_ptr<CaptureSession> session_;
    std::shared_ptr<CaptureConnection> connection_;
};

}  // namespace tolvarenzo::platform::camera
