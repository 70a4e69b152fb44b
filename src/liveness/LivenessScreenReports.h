#pragma once

#include "liveness/LivenessCheckDelegate.h"

namespace tolvarenzo {
class TolvarenzoLivenessCheck;
}

namespace tolvarenzo::liveness {

// The screen's delegate: hands each report of the challenge screen to the entry object,
// which lives for the whole process.
class LivenessScreenReports final : public LivenessCheckDelegate {
  public:
    explicit LivenessScreenReports(TolvarenzoLivenessCheck& owner) : owner_(owner) {}

    void livenessCheckCameraAccessDenied() override;
    void livenessCheckCameraUnavailable() override;
    void livenessCheckCancelled() override;
    void livenessCheckCaptured(const platform::ui::Image& image) override;
    void livenessCheckFailed(const std::string& message) override;

  private:
    TolvarenzoLivenessCheck& owner_;
};

}  // namespace tolvarenzo::liveness
