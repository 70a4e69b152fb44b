#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/vision/Observation.h"

namespace tolvarenzo::platform::vision {

// What a rectangle search accepts. Defaults are those of a freshly made request.
struct RectangleDetectionSettings {
    // Outlines scoring below this are dropped (0...1).
    float minimumConfidence = 0.0f;
    // At most this many outlines, best first.
    int maximumObservations = 1;
    // Shorter side over longer side, 0...1; outside [minimum, maximum] is dropped.
    float minimumAspectRatio = 0.5f;
    float maximumAspectRatio = 1.0f;
    // Largest deviation of a corner angle from 90 degrees.
    float quadratureTolerance = 30.0f;
    // The outline's longer side as a share of the image's shorter side, 0...1.
    float minimumSize = 0.2f;
};

class ImageRequestHandler;

// Finds four-cornered outlines (documents, cards) in one image. Performed through an
// ImageRequestHandler; not to be performed on two threads at once.
class DetectRectanglesRequest {
  public:
    using Results = std::vector<std::shared_ptr<Observation>>;
    // Called once per perform, on the performing thread, after results() is set.
    using CompletionHandler = std::function<void(DetectRectanglesRequest& request,
                                                 const std::optional<foundation::Error>& error)>;

    explicit DetectRectanglesRequest(CompletionHandler completionHandler = {})
        : completionHandler_(std::move(completionHandler)) {}

    RectangleDetectionSettings settings;

    // The last perform's outlines; nullopt before the first perform and after a failed one.
    const std::optional<Results>& results() const { return results_; }

  private:
    friend class ImageRequestHandler;
    CompletionHandler completionHandler_;
    std::optional<Results> results_;
};

// Error domain and codes of failed image requests.
inline constexpr const char* visionErrorDomain = "tolvarenzo.vision";
enum class VisionErrorCode { invalidImage = 1, internalError = 2 };

}  // namespace tolvarenzo::platform::vision
