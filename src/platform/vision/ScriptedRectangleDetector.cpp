/*
 * Plays back a queue of detection outcomes in place of a real detector. enqueue,
 * enqueueObservations and enqueueError append outcomes to the script. Each detectRectangles call
 * logs the bitmap's size, orientation and settings, then hands out the oldest queued outcome. One
 * mutex guards both the script and the call log, so other threads may queue outcomes and read
 * calls().
 */
#include "tolvarenzo/platform/vision/ScriptedRectangleDetector.h"

namespace tolvarenzo::platform::vision {

void ScriptedRectangleDetector::enqueue(RectangleDetection outcome) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(outcome));
}

void ScriptedRectangleDetector::enqueueObservations(
    std::vector<RectangleObservation> observations) {
    DetectRectanglesRequest::Results results;
    for (auto& o : observations) {
        results.push_back(std::make_shared<RectangleObservation>(std::move(o)));
    }
    enqueue({std::move(results), std::nullopt});
}

void ScriptedRectangleDetector::enqueueError(foundation::Error error) {
    enqueue({std::nullopt, std::move(error)});
}

std::vector<ScriptedRectangleDetector::Call> ScriptedRectangleDetector::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

RectangleDetection ScriptedRectangleDetector::detectRectangles(
    const ui::Bitmap& stored, imaging::ImagePropertyOrientation orientation,
    const RectangleDetectionSettings& settings) {
    std::lock_guard lock(mutex_);
    calls_.push_back({stored.width, stored.height, orientation, settings});
    // With the script used up, the call still returns a result: no observations and no error.
    if (script_.empty()) {
        return {DetectRectanglesRequest::Results{}, std::nullopt};
    }
    RectangleDetection next = std::move(script_.front());
    script_.pop_front();
    return next;
}

}  // namespace tolvarenzo::platform::vision
