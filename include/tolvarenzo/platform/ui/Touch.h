#pragma once

#include <memory>
#include <vector>

#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/graphics/Geometry.h"

namespace tolvarenzo::platform::ui {

class View;
class Window;

// One finger on the screen. Locations are kept in window coordinates.
class Touch {
  public:
    enum class Phase { began, moved, stationary, ended, cancelled };

    Touch(std::shared_ptr<Window> window, std::shared_ptr<View> view,
          graphics::Point locationInWindow);

    Phase phase() const { return phase_; }
    // The location in `view`'s bounds space; in window coordinates when view is null.
    graphics::Point location(const View* view) const;
    graphics::Point previousLocation(const View* view) const;
    std::shared_ptr<View> view() const { return view_.lock(); }
    std::shared_ptr<Window> window() const { return window_.lock(); }
    int tapCount() const { return 1; }
    dispatch::TimePoint timestamp() const { return timestamp_; }

    // Driver side.
    void moveTo(graphics::Point locationInWindow, Phase phase);

  private:
    std::weak_ptr<Window> window_;
    std::weak_ptr<View> view_;
    graphics::Point location_;
    graphics::Point previous_;
    Phase phase_ = Phase::began;
    dispatch::TimePoint timestamp_;
};

using Touches = std::vector<std::shared_ptr<Touch>>;

// The event a set of touches belongs to (carries nothing the kit reads).
struct Event {};

// Receives touches; unhandled ones go to the next responder (superview or controller).
class Responder {
  public:
    virtual ~Responder() = default;
    virtual Responder* nextResponder() const { return nullptr; }
    virtual void touchesBegan(const Touches& touches, const Event* event);
    virtual void touchesMoved(const Touches& touches, const Event* event);
    virtual void touchesEnded(const Touches& touches, const Event* event);
    virtual void touchesCancelled(const Touches& touches, const Event* event);
};

}  // namespace tolvarenzo::platform::ui
