#pragma once

#include <mutex>
#include <vector>

namespace tolvarenzo::platform::ui {

enum class ImpactFeedbackStyle { light = 0, medium = 1, heavy = 2, soft = 3, rigid = 4 };
enum class NotificationFeedbackType { success = 0, warning = 1, error = 2 };

// Haptics have no Linux meaning: generators record what they were asked for, and tests
// read the record. Thread-safe (some screens signal from a camera queue).
struct FeedbackEvent {
    enum class Kind { prepare, impact, notification };
    Kind kind = Kind::prepare;
    int value = 0;  // the impact style or notification type
    friend bool operator==(const FeedbackEvent&, const FeedbackEvent&) = default;
};

class FeedbackRecorder {
  public:
    static FeedbackRecorder& shared();
    void record(FeedbackEvent event);
    std::vector<FeedbackEvent> events() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<FeedbackEvent> events_;
};

class ImpactFeedbackGenerator {
  public:
    explicit ImpactFeedbackGenerator(ImpactFeedbackStyle style = ImpactFeedbackStyle::medium)
        : style_(style) {}
    ImpactFeedbackStyle style() const { return style_; }
    void prepare();
    void impactOccurred();

  private:
    ImpactFeedbackStyle style_;
};

class NotificationFeedbackGenerator {
  public:
    void prepare();
    void notificationOccurred(NotificationFeedbackType type);
};

}  // namespace tolvarenzo::platform::ui
