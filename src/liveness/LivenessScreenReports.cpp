/*
 * Forwards each event of the liveness challenge screen to the owning check object. Camera denial
 * and failure messages go to the host delegate as reports, and a cancel is reported and then
 * dismisses the screen. An unavailable camera and a captured image go to the owner's own handlers.
 */
#include "liveness/LivenessScreenReports.h"

#include "tolvarenzo/liveness/TolvarenzoLivenessCheck.h"

namespace tolvarenzo::liveness {

void LivenessScreenReports::livenessCheckCameraAccessDenied() {
    owner_.report([](auto& d) { d.LivenessCheckPageError(TolvarenzoError::cameraAccessDenied); });
}

void LivenessScreenReports::livenessCheckCameraUnavailable() {
    owner_.cameraUnavailable();
}

void LivenessScreenReports::livenessCheckCancelled() {
    owner_.report([](auto& d) { d.didPressCancel(); });
    owner_.dismissScreen();
}

void LivenessScreenReports::livenessCheckCaptured(const platform::ui::Image& image) {
    owner_.deliverLivenessImage(image);
}

void LivenessScreenReports::livenessCheckFailed(const std::string& message) {
    owner_.report([&](auto& d) { d.didGetError(message); });
}

}  // namespace tolvarenzo::liveness
