/*
 * Holds a bar button's title or image, style and action, and runs the action on request from the
 * main thread.
 */
#include "tolvarenzo/platform/ui/BarButtonItem.h"

#include "tolvarenzo/platform/ui/MainThread.h"

namespace tolvarenzo::platform::ui {

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, Action action)
    : title_(std::move(title)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(Image image, BarButtonItemStyle style, Action action)
    : image_(std::move(image)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(BarButtonSystemItem systemItem, Action action)
    : systemItem_(systemItem), action_(std::move(action)) {
    // Only done and cancel get a default title; done also switches to the done style, and other
    // system items start with no title.
    if (systemItem == BarButtonSystemItem::done) {
        title_ = "Done";
        style_ = BarButtonItemStyle::done;
    } else if (systemItem == BarButtonSystemItem::cancel) {
        title_ = "Cancel";
    }
}

// Returns false without calling anything when the item is disabled or no action is set.
bool BarButtonItem::perform() {
    assertMainThread("BarButtonItem::perform");
    if (!enabled_ || !action_)
        return false;
    auto action = action_;  // the action may replace itself
    action();
    return true;
}

}  // namespace tolvarenzo::platform::ui
