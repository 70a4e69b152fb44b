/*
 * Builds a rectangle search whose completion narrows the results to the single outline with the
 * largest perimeter. It scales that outline from unit coordinates to image pixels by multiplying x
 * by width and y by height. The request's completion captures width and height by value, so it
 * always scales to the size the request was made for.
 */
#include "scanning/RectangleDetection.h"

#include <vector>

#include "tolvarenzo/platform/vision/Observation.h"

namespace tolvarenzo {

using platform::graphics::AffineTransform;
using platform::vision::DetectRectanglesRequest;
using platform::vision::RectangleObservation;

std::shared_ptr<DetectRectanglesRequest> makeRectangleDetectionRequest(
    double width, double height, RectangleCompletion completion) {
    auto request = std::make_shared<DetectRectanglesRequest>(
        [width, height, completion = std::move(completion)](
            DetectRectanglesRequest& finished,
            const std::optional<platform::foundation::Error>& error) {
            completeRectangleRequest(finished, error, width, height, completion);
        });
    request->settings.minimumConfidence = 0.8f;
    request->settings.maximumObservations = 15;
    request->settings.minimumAspectRatio = 0.3f;
    return request;
}

void completeRectangleRequest(const DetectRectanglesRequest& request,
                              const std::optional<platform::foundation::Error>& error, double width,
                              double height, const RectangleCompletion& completion) {
    if (error || !request.results() || request.results()->empty()) {
        completion(std::nullopt);
        return;
    }
    std::vector<Quadrilateral> quads;
    quads.reserve(request.results()->size());
    for (const auto& observation : *request.results()) {
        // One observation that is not a rectangle fails the whole search, not just that entry.
        const auto* rectangle = dynamic_cast<const RectangleObservation*>(observation.get());
        if (!rectangle) {
            completion(std::nullopt);
            return;
        }
        quads.emplace_back(rectangle->topLeft(), rectangle->topRight(), rectangle->bottomRight(),
                           rectangle->bottomLeft());
    }
    const auto largest = largestByPerimeter(quads);
    if (!largest) {
        completion(std::nullopt);
        return;
    }
    // For example, a corner at (0.5, 0.25) in a 1920×1080 image lands at (960, 270), with y still
    // counted from the bottom.
    completion(largest->transformed(AffineTransform::identity().scaledBy(width, height)));
}

}  // namespace tolvarenzo
