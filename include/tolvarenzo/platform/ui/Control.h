#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tolvarenzo/platform/graphics/DisplayChange.h"
#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo::platform::ui {

// Control events (a bit set, the platform's values).
enum class ControlEvents : std::uint64_t {
    touchDown = 1 << 0,
    touchDownRepeat = 1 << 1,
    touchDragInside = 1 << 2,
    touchDragOutside = 1 << 3,
    touchDragEnter = 1 << 4,
    touchDragExit = 1 << 5,
    touchUpInside = 1 << 6,
    touchUpOutside = 1 << 7,
    touchCancel = 1 << 8,
    valueChanged = 1 << 12,
    primaryActionTriggered = 1 << 13,
    allTouchEvents = 0xFFF,
    allEvents = 0xFFFFFFFF
};
inline ControlEvents operator|(ControlEvents a, ControlEvents b) {
    return static_cast<ControlEvents>(static_cast<std::uint64_t>(a) |
                                      static_cast<std::uint64_t>(b));
}
inline bool intersects(ControlEvents a, ControlEvents b) {
    return (static_cast<std::uint64_t>(a) & static_cast<std::uint64_t>(b)) != 0;
}

// Control states (a bit set); `normal` is the empty set.
enum class ControlState : unsigned { normal = 0, highlighted = 1, disabled = 2, selected = 4 };
inline ControlState operator|(ControlState a, ControlState b) {
    return static_cast<ControlState>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// A view that turns touches into events sent to registered actions: touch down
// highlights, lifting inside sends touchUpInside. A disabled control takes touches and
// does nothing with them.
class Control : public View {
  public:
    using Action = std::function<void(Control& sender)>;

    Control() = default;
    explicit Control(const Rect& frame) : View(frame) {}

    void addTarget(Action action, ControlEvents events);
    void removeAllTargets() { targets_.clear(); }
    std::size_t targetCount() const { return targets_.size(); }
    // Runs, in the order they were added, the actions registered for any of `events`.
    void sendActions(ControlEvents events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled) {
        enabled_ = enabled;
        graphics::markDisplayChanged();
    }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) {
        selected_ = selected;
        graphics::markDisplayChanged();
    }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) {
        highlighted_ = highlighted;
        graphics::markDisplayChanged();
    }
    ControlState state() const;

    void touchesBegan(const Touches& touches, const Event* event) override;
    void touchesMoved(const Touches& touches, const Event* event) override;
    void touchesEnded(const Touches& touches, const Event* event) override;
    void touchesCancelled(const Touches& touches, const Event* event) override;

  private:
    bool inside(const Touches& touches) const;

    std::vector<std::pair<ControlEvents, Action>> targets_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
};

}  // namespace tolvarenzo::platform::ui
