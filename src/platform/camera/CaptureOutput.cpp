/*
 * Links an output to a session, holding the session only weakly and owning a connection created
 * when the output is attached. One mutex guards both, so attach, detach and lookups may run on any
 * thread.
 */
#include "tolvarenzo/platform/camera/CaptureOutput.h"

#include "tolvarenzo/platform/camera/CaptureSession.h"

namespace tolvarenzo::platform::camera {

std::shared_ptr<CaptureConnection> CaptureOutput::connection(MediaType mediaType) const {
    if (mediaType != MediaType::video) {
        return nullptr;
    }
    // Both are copied under the lock and checked after it is released, so the session's own lock
    // is never taken while this one is held.
    std::shared_ptr<CaptureSession> session;
    std::shared_ptr<CaptureConnection> connection;
    {
        std::lock_guard lock(outputMutex_);
        session = session_.lock();
        connection = connection_;
    }
    if (!session || !session->videoDevice()) {
        return nullptr;
    }
    return connection;
}

void CaptureOutput::attach(const std::shared_ptr<CaptureSession>& session,
                           VideoOrientation orientation) {
    std::lock_guard lock(outputMutex_);
    session_ = session;
    connection_ = std::make_shared<CaptureConnection>(session, orientation);
}

void CaptureOutput::detach() {
    std::lock_guard lock(outputMutex_);
    session_.reset();
    connection_.reset();
}

std::shared_ptr<CaptureSession> CaptureOutput::session() const {
    std::lock_guard lock(outputMutex_);
    return session_.lock();
}

}  // namespace tolvarenzo::platform::camera
