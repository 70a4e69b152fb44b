#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tolvarenzo/liveness/DetectionOptions.h"
#include "tolvarenzo/liveness/TolvarenzoLivenessCheckDelegate.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo {

class LivenessCheckViewController;
namespace liveness {
class LivenessScreenReports;
}

// The liveness check: presents the challenge screen, hands the photograph to the host and,
// on request, uploads it, sends the liveness result and asks the service to match the face
// against the document's front side. The one instance is Tolvarenzo::livenessCheck().
class TolvarenzoLivenessCheck {
  public:
    // The one instance, made on first use.
    static TolvarenzoLivenessCheck& instance();

    TolvarenzoLivenessCheck(const TolvarenzoLivenessCheck&) = delete;
    TolvarenzoLivenessCheck& operator=(const TolvarenzoLivenessCheck&) = delete;

    std::shared_ptr<TolvarenzoLivenessCheckDelegate> delegate() const;
    void setDelegate(std::shared_ptr<TolvarenzoLivenessCheckDelegate> delegate);

    // Presents the challenge screen on the top-most view controller (on the main queue).
    // `viewController` is not used: every report goes to delegate(). `detectOptions` are the
    // challenges wanted; `isDetectionOptionsSorted` true keeps their order, else they are
    // shuffled. The face check always comes first and the smile last.
    void checkLiveness(const std::shared_ptr<TolvarenzoLivenessCheckDelegate>& viewController,
                       std::vector<DetectionOptions> detectOptions,
                       std::optional<bool> isDetectionOptionsSorted = std::nullopt);

    // Uploads the photograph, sends the liveness result and asks for the face matching.
    void uploadLivenessCheckImage();

  private:
    friend class liveness::LivenessScreenReports;
    TolvarenzoLivenessCheck();

    void deliverLivenessImage(const platform::ui::Image& image);
    // The screen's camera cannot be used: the check is over.
    void cameraUnavailable();
    void dismissScreen();
    void sendLivenessCheck(const std::string& imageId, std::uint64_t journeyEpoch);
    void sendImageMatching();
    void reportImageLoadingError();
    void report(const std::function<void(TolvarenzoLivenessCheckDelegate&)>& call) const;

    mutable std::mutex mutex_;
    std::shared_ptr<TolvarenzoLivenessCheckDelegate> delegate_;
    // The journey the presented screen belongs to: its photograph is stored only there.
    std::uint64_t screenJourneyEpoch_ = 0;
    // The screen this object presented: the one it takes down, once (main thread only).
    std::weak_ptr<LivenessCheckViewController> screen_;
    // Receives the screen's reports and forwards them here.
    std::shared_ptr<liveness::LivenessScreenReports> reports_;
};

}  // namespace tolvarenzo
