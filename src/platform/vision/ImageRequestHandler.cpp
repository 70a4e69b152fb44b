/*
 * Runs rectangle detection for a list of requests over one stored bitmap. The constructors keep
 * the pixels, the orientation and an optional detector. perform falls back to
 * RectangleDetector::current() when no detector was given. For each non-null request it checks the
 * bitmap, detects with that request's settings, stores or clears the results, then calls the
 * request's completion handler. Later requests still run after a failure, and only the first error
 * is returned.
 */
#include "tolvarenzo/platform/vision/ImageRequestHandler.h"

namespace tolvarenzo::platform::vision {

ImageRequestHandler::ImageRequestHandler(ui::Bitmap pixelBuffer,
                                         imaging::ImagePropertyOrientation orientation,
                                         std::shared_ptr<RectangleDetector> detector)
    : pixels_(std::move(pixelBuffer)), orientation_(orientation), detector_(std::move(detector)) {}

ImageRequestHandler::ImageRequestHandler(const imaging::Image& image,
                                         imaging::ImagePropertyOrientation orientation,
                                         std::shared_ptr<RectangleDetector> detector)
    : pixels_(image.bitmap()), orientation_(orientation), detector_(std::move(detector)) {}

std::optional<foundation::Error> ImageRequestHandler::perform(
    const std::vector<std::shared_ptr<DetectRectanglesRequest>>& requests) {
    std::optional<foundation::Error> firstError;
    // Chosen once per call, so every request in this call uses the same detector.
    const auto detector = detector_ ? detector_ : RectangleDetector::current();
    for (const auto& request : requests) {
        if (!request) {
            continue;
        }
        RectangleDetection outcome;
        // Each row must hold at least four bytes per pixel: a width of 100 needs a stride of at
        // least 400.
        if (pixels_.empty() || pixels_.stride < pixels_.width * 4) {
            outcome.error = foundation::Error{
                visionErrorDomain, static_cast<std::int64_t>(VisionErrorCode::invalidImage),
                "The image has no pixels."};
        } else {
            outcome = detector->detectRectangles(pixels_, orientation_, request->settings);
        }
        if (outcome.error) {
            // Clearing the results means a request that fails keeps no results from an earlier
            // perform.
            request->results_.reset();
            if (!firstError) {
                firstError = outcome.error;
            }
        } else {
            request->results_ = std::move(outcome.results);
        }
        if (request->completionHandler_) {
            // The handler runs after the results are stored and gets nullopt on success.
            request->completionHandler_(*request, outcome.error);
        }
    }
    // nullopt when every request succeeded or the list held no requests.
    return firstError;
}

}  // namespace tolvarenzo::platform::vision
