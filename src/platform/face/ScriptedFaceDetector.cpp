/*
 * A test detector that records each process call and answers it with the next outcome queued by
 * the enqueue methods. The answer is delivered on the main queue.
 */
#include "tolvarenzo/platform/face/ScriptedFaceDetector.h"

#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo::platform::face {

void ScriptedFaceDetector::enqueue(Outcome outcome) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(outcome));
}

void ScriptedFaceDetector::enqueueFaces(std::vector<Face> faces) {
    enqueue({std::move(faces), std::nullopt});
}

void ScriptedFaceDetector::enqueueError(foundation::Error error) {
    enqueue({std::nullopt, std::move(error)});
}

std::vector<ScriptedFaceDetector::Call> ScriptedFaceDetector::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void ScriptedFaceDetector::process(const ui::Image& image, ui::ImageOrientation orientation,
                                   Completion completion) {
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({image.bitmap().width, image.bitmap().height, orientation});
        // With an empty script, the call is answered with a default-constructed Outcome.
        if (!script_.empty()) {
            outcome = std::move(script_.front());
            script_.pop_front();
        }
    }
    // The call is recorded and the script consumed even when there is no completion.
    if (!completion) {
        return;
    }
    // The answer is posted, not called inline, so a completion never runs inside process.
    dispatch::Queue::main().async(
        [completion = std::move(completion), outcome = std::move(outcome)]() mutable {
            completion(std::move(outcome.faces), std::move(outcome.error));
        });
}

}  // namespace tolvarenzo::platform::face
