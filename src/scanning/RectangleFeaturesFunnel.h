#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "scanning/RectangleMatch.h"
#include "tolvarenzo/scanning/Quadrilateral.h"

namespace tolvarenzo {

enum class RectangleFunnelResult { displayAndCapture, displayOnly };

// Steadies per-frame detections: keeps the last few outlines, hands back the one most of
// them agree with, and says when it has sat on the displayed outline long enough to be
// photographed. Adds come from one queue; the pass count may be reset from any.
class RectangleFeaturesFunnel {
  public:
    using Completion = std::function<void(RectangleFunnelResult, const Quadrilateral&)>;

    std::vector<RectangleMatch> rectangles;
    int maxNumberOfRectangles = 8;
    int minNumberOfRectangles = 3;
    double matchingThreshold = 40.0;
    int autoScanThreshold = 35;
    std::atomic<int> currentAutoScanPassCount{0};
    double autoScanMatchingThreshold = 6.0;

    // Calls `completion` synchronously at most once; not at all for the first two outlines
    // nor while the best outline is building up passes on the displayed one.
    void add(const Quadrilateral& rectangle, const std::optional<Quadrilateral>& displayedRectangle,
             const Completion& completion);

  private:
    void updateRectangleMatches();
    const RectangleMatch* bestRectangle(
        const std::optional<Quadrilateral>& displayedRectangle) const;
};

}  // namespace tolvarenzo
