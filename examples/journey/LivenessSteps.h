#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EventWriter.h"
#include "tolvarenzo/liveness/DetectionOptions.h"
#include "tolvarenzo/liveness/TolvarenzoLivenessCheck.h"

namespace journey {

// How the example host runs the liveness check.
struct LivenessOptions {
    // --challenges; absent: all four, shuffled.
    std::optional<std::vector<tolvarenzo::DetectionOptions>> challenges;
    // --front-video FILE (a video, an image sequence such as "frame%03d.png", or a single
    // picture, shown as a photograph held still in front of the camera) or
    // --front-camera N (/dev/videoN): real frames judged by the real face detector.
    std::optional<std::string> frontVideo;
    std::optional<int> frontCamera;
};

// "blink,lookLeft,lookRight,smile" (any of the five names); nothing for an unknown name.
std::optional<std::vector<tolvarenzo::DetectionOptions>> parseChallenges(const std::string& text);

// The "liveness" and "match" steps: sets up a key window, the front camera and the texts
// of the screen, then receives the liveness check's reports as the host, writing each as an
// event and ending the running step.
class LivenessSteps : public tolvarenzo::TolvarenzoLivenessCheckDelegate,
                      public std::enable_shared_from_this<LivenessSteps> {
  public:
    LivenessSteps(EventWriter& events, LivenessOptions options);

    // Main thread, once, before the first step. `bundleDirectory` holds the host's texts.
    // A camera or video that cannot be opened shows as the kit's console line when the
    // screen starts, and the step then gets no answer.
    void prepare(const std::string& bundleDirectory);

    void startLiveness();
    void startMatch();

    bool ended = false;
    bool succeeded = false;

    void didPressCancel() override;
    void didGetImageSuccessfully(const tolvarenzo::platform::ui::Image& data) override;
    void didGetImageMatchingResponseSuccessfully(
        const tolvarenzo::ImageMatchingResponse& response) override;
    void didGetError(const std::string& errorMessage) override;
    void LivenessCheckPageError(tolvarenzo::TolvarenzoError error) override;

  private:
    void finish(bool success);

    EventWriter& events_;
    LivenessOptions options_;
};

}  // namespace journey
