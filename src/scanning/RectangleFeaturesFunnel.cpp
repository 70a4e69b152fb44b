/*
 * Each add appends an outline, drops the oldest past maxNumberOfRectangles, rescores every kept
 * outline by how many others lie within matchingThreshold of it, and picks the best one. That
 * outline is reported for display only, unless it sits within the tighter
 * autoScanMatchingThreshold of the displayed outline. In that case it adds a pass, and once the
 * passes exceed autoScanThreshold it is reported for capture and the count restarts at zero. The
 * count is not reset when an add falls outside.
 */
#include "scanning/RectangleFeaturesFunnel.h"

namespace tolvarenzo {

void RectangleFeaturesFunnel::add(const Quadrilateral& rectangle,
                                  const std::optional<Quadrilateral>& displayedRectangle,
                                  const Completion& completion) {
    rectangles.emplace_back(rectangle);
    // No report until at least minNumberOfRectangles outlines have arrived.
    if (static_cast<int>(rectangles.size()) < minNumberOfRectangles) {
        return;
    }
    if (static_cast<int>(rectangles.size()) > maxNumberOfRectangles) {
        rectangles.erase(rectangles.begin());
    }
    updateRectangleMatches();
    const RectangleMatch* best = bestRectangle(displayedRectangle);
    if (!best) {
        return;
    }
    const Quadrilateral bestOutline = best->rectangleFeature;
    if (displayedRectangle &&
        bestOutline.isWithin(autoScanMatchingThreshold, *displayedRectangle)) {
        // fetch_add returns the previous count. With a threshold of 35, the 36th qualifying add
        // triggers capture.
        const int passes = currentAutoScanPassCount.fetch_add(1) + 1;
        if (passes <= autoScanThreshold) {
            return;
        }
        currentAutoScanPassCount.store(0);
        if (completion) {
            completion(RectangleFunnelResult::displayAndCapture, bestOutline);
        }
        return;
    }
    if (completion) {
        completion(RectangleFunnelResult::displayOnly, bestOutline);
    }
}

void RectangleFeaturesFunnel::updateRectangleMatches() {
    for (auto& match : rectangles) {
        match.matchingScore = 1;
    }
    // Each close pair raises both scores, so three mutually close outlines score 3 each and a lone
    // one keeps 1.
    for (std::size_t i = 0; i < rectangles.size(); ++i) {
        for (std::size_t j = i + 1; j < rectangles.size(); ++j) {
            if (rectangles[i].rectangleFeature.isWithin(matchingThreshold,
                                                        rectangles[j].rectangleFeature)) {
                ++rectangles[i].matchingScore;
                ++rectangles[j].matchingScore;
            }
        }
    }
}

const RectangleMatch* RectangleFeaturesFunnel::bestRectangle(
    const std::optional<Quadrilateral>& displayedRectangle) const {
    const RectangleMatch* best = nullptr;
    // Walks newest first. Among equal scores the newest wins, unless a later-visited one lies near
    // the displayed outline and the current pick does not.
    for (auto it = rectangles.rbegin(); it != rectangles.rend(); ++it) {
        if (!best) {
            best = &*it;
            continue;
        }
        if (it->matchingScore > best->matchingScore) {
            best = &*it;
            continue;
        }
        if (it->matchingScore == best->matchingScore && displayedRectangle &&
            !best->rectangleFeature.isWithin(matchingThreshold, *displayedRectangle) &&
            it->rectangleFeature.isWithin(matchingThreshold, *displayedRectangle)) {
            best = &*it;
        }
    }
    return best;
}

}  // namespace tolvarenzo
