/*
 * Turns raw touch callbacks into control events and dispatches them to registered actions.
 * touchesBegan starts tracking only on an enabled control. The moved, ended and cancelled handlers
 * act only while tracking; they update highlighting and send drag, touch-up or cancel events.
 * state() packs the highlighted, disabled and selected flags into one bit set.
 */
#include "tolvarenzo/platform/ui/Control.h"

namespace tolvarenzo::platform::ui {

void Control::addTarget(Action action, ControlEvents events) {
    if (action)
        targets_.emplace_back(events, std::move(action));
}

void Control::sendActions(ControlEvents events) {
    // Actions may add or remove targets, or release this control's owner.
    auto keep = shared_from_this();
    // Copying the list means targets added or removed by an action take effect only on the next
    // send.
    const auto targets = targets_;
    for (const auto& [mask, action] : targets) {
        if (intersects(mask, events))
            action(*this);
    }
}

ControlState Control::state() const {
    unsigned s = 0;
    if (highlighted_)
        s |= static_cast<unsigned>(ControlState::highlighted);
    if (!enabled_)
        s |= static_cast<unsigned>(ControlState::disabled);
    if (selected_)
        s |= static_cast<unsigned>(ControlState::selected);
    return static_cast<ControlState>(s);
}

bool Control::inside(const Touches& touches) const {
    if (touches.empty())
        return false;
    // The platform allows some slack around a control before a drag counts as outside.
    const Rect slack = bounds().insetBy(-70, -70);
    return slack.contains(touches.front()->location(this));
}

void Control::touchesBegan(const Touches&, const Event*) {
    if (!enabled_)
        return;
    tracking_ = true;
    setHighlighted(true);
    sendActions(ControlEvents::touchDown);
}

void Control::touchesMoved(const Touches& touches, const Event*) {
    if (!tracking_)
        return;
    const bool in = inside(touches);
    if (in != highlighted_)
        setHighlighted(in);
    sendActions(in ? ControlEvents::touchDragInside : ControlEvents::touchDragOutside);
}

void Control::touchesEnded(const Touches& touches, const Event*) {
    if (!tracking_)
        return;
    // Tracking is cleared before actions run, so an action that re-enters the control finds it
    // idle.
    tracking_ = false;
    const bool in = inside(touches);
    setHighlighted(false);
    sendActions(in ? ControlEvents::touchUpInside | ControlEvents::primaryActionTriggered
                   : ControlEvents::touchUpOutside);
}

void Control::touchesCancelled(const Touches&, const Event*) {
    if (!tracking_)
        return;
    tracking_ = false;
    setHighlighted(false);
    sendActions(ControlEvents::touchCancel);
}

}  // namespace tolvarenzo::platform::ui
