#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "tolvarenzo/platform/graphics/Geometry.h"
#include "tolvarenzo/platform/ui/Touch.h"

namespace tolvarenzo::platform::ui {

class View;

enum class GestureRecognizerState {
    possible = 0,
    began = 1,
    changed = 2,
    ended = 3,
    cancelled = 4,
    failed = 5
};

// Watches the touches that land in its view (or the view's subviews) and calls its actions
// as its state moves: on began, changed, ended (recognised) and cancelled. A recogniser
// that has begun or recognised takes the touch from the view under it (the view gets
// touchesCancelled). It returns to `possible` when the next touch begins. Main thread only.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
  public:
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = nullptr);
    virtual ~GestureRecognizer() = default;

    void addTarget(Action action);
    GestureRecognizerState state() const { return state_; }
    std::shared_ptr<View> view() const { return view_.lock(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
    // The current (or last) touch location in `view`'s bounds space.
    graphics::Point location(const View* view) const;
    int numberOfTouches() const { return touch_ ? 1 : 0; }

    // Touch delivery (the window calls these).
    virtual void touchesBegan(const Touches& touches);
    virtual void touchesMoved(const Touches& touches);
    virtual void touchesEnded(const Touches& touches);
    virtual void touchesCancelled(const Touches& touches);
    virtual void reset();

    // Internal: the view it is attached to.
    void attach(const std::weak_ptr<View>& view) { view_ = view; }

  protected:
    // Moves to `state`, calling the actions for began, changed, ended and cancelled.
    void setState(GestureRecognizerState state);
    const std::shared_ptr<Touch>& touch() const { return touch_; }
    graphics::Point startLocationInWindow() const { return start_; }

  private:
    std::vector<Action> actions_;
    std::weak_ptr<View> view_;
    std::shared_ptr<Touch> touch_;
    graphics::Point start_;
    GestureRecognizerState state_ = GestureRecognizerState::possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
};

// Recognises a touch that lifts without moving more than 10 points.
class TapGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;

    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;
};

// Begins once a touch has stayed down for minimumPressDuration (at touch-down when it is
// 0) without moving more than allowableMovement; then reports every move as changed and
// the lift as ended. Lifting earlier fails it. The wait runs on the main queue's clock.
class LongPressGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;

    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double points) { allowableMovement_ = points; }

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;
    void reset() override;

  private:
    double minimumPressDuration_ = 0.5;
    double allowableMovement_ = 10;
    bool pressing_ = false;
    int generation_ = 0;
};

}  // namespace tolvarenzo::platform::ui
