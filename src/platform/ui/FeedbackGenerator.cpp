/*
 * Generators make no physical feedback here; each call appends an event to one process-wide
 * recorder, which can later be read back or cleared. The recorder's mutex guards its list, so
 * generators on any thread can record.
 */
#include "tolvarenzo/platform/ui/FeedbackGenerator.h"

namespace tolvarenzo::platform::ui {

FeedbackRecorder& FeedbackRecorder::shared() {
    static FeedbackRecorder recorder;
    return recorder;
}

void FeedbackRecorder::record(FeedbackEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
}

std::vector<FeedbackEvent> FeedbackRecorder::events() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock.
    return events_;
}

void FeedbackRecorder::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

void ImpactFeedbackGenerator::prepare() {
    FeedbackRecorder::shared().record({FeedbackEvent::Kind::prepare, static_cast<int>(style_)});
}

void ImpactFeedbackGenerator::impactOccurred() {
    FeedbackRecorder::shared().record({FeedbackEvent::Kind::impact, static_cast<int>(style_)});
}

void NotificationFeedbackGenerator::prepare() {
    // A notification prepare has no style, so -1 marks it.
    FeedbackRecorder::shared().record({FeedbackEvent::Kind::prepare, -1});
}

void NotificationFeedbackGenerator::notificationOccurred(NotificationFeedbackType type) {
    FeedbackRecorder::shared().record({FeedbackEvent::Kind::notification, static_cast<int>(type)});
}

}  // namespace tolvarenzo::platform::ui
