/*
 * A link from a capture session to its consumer, carrying a video orientation. It counts as active
 * only while it is enabled and its session, held weakly so as not to keep the session alive, still
 * exists and is running.
 */
#include "tolvarenzo/platform/camera/CaptureConnection.h"

#include "tolvarenzo/platform/camera/CaptureSession.h"

namespace tolvarenzo::platform::camera {

CaptureConnection::CaptureConnection(std::weak_ptr<CaptureSession> session,
                                     VideoOrientation orientation)
    : session_(std::move(session)), orientation_(orientation) {}

bool CaptureConnection::isActive() const {
    if (!enabled_) {
        return false;
    }
    auto session = session_.lock();
    return session && session->isRunning();
}

}  // namespace tolvarenzo::platform::camera
