/*
 * Drives the interface by making up one touch at a time. touchDown lays out and hit-tests a
 * window, builds a Touch and sends it; touchMove and touchUp reuse that touch until it ends. Taps,
 * drags and long presses are built from these steps, and the timed ones run the main run loop
 * between steps so timers and queued work can fire. The held touch is the shared state: only one
 * is live, and move, up and cancel do nothing without it. The finders walk a view tree
 * depth-first.
 */
#include "tolvarenzo/platform/ui/Driver.h"

#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/BarButtonItem.h"
#include "tolvarenzo/platform/ui/MainThread.h"
#include "tolvarenzo/platform/ui/NavigationController.h"
#include "tolvarenzo/platform/ui/Touch.h"
#include "tolvarenzo/platform/ui/View.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo::platform::ui {

Driver::Driver(std::shared_ptr<Window> window) : window_(std::move(window)) {}

std::shared_ptr<Window> Driver::window() const {
    // With no fixed window, each call falls back to the application's current key window, so the
    // target can change between calls.
    return window_ ? window_ : Application::shared().keyWindow();
}

void Driver::touchDown(graphics::Point p) {
    assertMainThread("Driver::touchDown");
    auto w = window();
    if (!w)
        return;
    // Layout runs before hit-testing so frames match what would be drawn.
    w->layoutIfNeeded();
    auto view = w->hitTest(p, nullptr);
    touch_ = std::make_shared<Touch>(w, view, p);
    w->sendTouch(touch_);
}

void Driver::touchMove(graphics::Point p) {
    assertMainThread("Driver::touchMove");
    // Uses the window the touch began in, not window(), so the move reaches it even if the key
    // window has changed since.
    auto w = touch_ ? touch_->window() : nullptr;
    if (!w)
        return;
    touch_->moveTo(p, Touch::Phase::moved);
    w->sendTouch(touch_);
}

void Driver::touchUp(graphics::Point p) {
    assertMainThread("Driver::touchUp");
    auto w = touch_ ? touch_->window() : nullptr;
    if (!w)
        return;
    touch_->moveTo(p, Touch::Phase::ended);
    // Moving the touch out clears touch_ before delivery, so later moves, ups or cancels do
    // nothing until the next touchDown.
    auto touch = std::move(touch_);
    w->sendTouch(touch);
}

void Driver::touchCancel() {
    auto w = touch_ ? touch_->window() : nullptr;
    if (!w)
        return;
    // A cancel keeps the touch where it last was, in window coordinates.
    touch_->moveTo(touch_->location(nullptr), Touch::Phase::cancelled);
    auto touch = std::move(touch_);
    w->sendTouch(touch);
}

bool Driver::tap(const View& view) {
    auto w = view.window();
    if (!w)
        return false;
    w->layoutIfNeeded();
    const Rect b = view.bounds();
    const graphics::Point p = view.convertTo(graphics::Point{b.midX(), b.midY()}, nullptr);
    auto hit = w->hitTest(p, nullptr);
    // Returns false when the view's centre hits a view outside it, such as an overlapping sibling,
    // so the tap would not reach it.
    if (!hit || !hit->isDescendant(&view))
        return false;
    // Pins the view's own window for the tap, so touchDown hit-tests there even when that window
    // is not key, then restores the previous setting.
    auto saved = window_;
    window_ = w;
    touchDown(p);
    touchUp(p);
    window_ = saved;
    return true;
}

void Driver::tap(graphics::Point p) {
    touchDown(p);
    touchUp(p);
}

void Driver::drag(const std::vector<graphics::Point>& path, double stepSeconds) {
    if (path.empty())
        return;
    touchDown(path.front());
    // Each point after the first is delivered stepSeconds after the one before; the last point is
    // then used again for the up.
    for (std::size_t i = 1; i < path.size(); ++i) {
        runFor(stepSeconds);
        touchMove(path[i]);
    }
    touchUp(path.back());
}

void Driver::longPress(graphics::Point p, double seconds) {
    touchDown(p);
    runFor(seconds);
    touchUp(p);
}

int Driver::runUntilIdle() {
    return dispatch::RunLoop::main().runUntilIdle();
}

void Driver::runFor(double seconds) {
    // Work already queued runs first, so what it schedules counts from now.
    runUntilIdle();
    if (seconds <= 0)
        return;
    dispatch::RunLoop::main().runFor(dispatch::Duration(seconds));
}

bool Driver::tap(BarButtonItem& item) {
    return item.perform();
}

bool Driver::goBack(NavigationController& navigation) {
    return navigation.goBack();
}

std::vector<std::shared_ptr<View>> Driver::findAll(View& root,
                                                   const std::function<bool(const View&)>& match) {
    std::vector<std::shared_ptr<View>> out;
    std::function<void(View&)> walk = [&](View& v) {
        if (match(v))
            out.push_back(v.shared_from_this());
        // Pre-order: a view is added before its subviews.
        for (const auto& sub : v.subviews()) walk(*sub);
    };
    walk(root);
    return out;
}

std::shared_ptr<View> Driver::findByAccessibilityIdentifier(View& root,
                                                            const std::string& identifier) {
    auto found =
        findAll(root, [&](const View& v) { return v.accessibilityIdentifier() == identifier; });
    // The first match in that order, so a matching ancestor wins over its matching subviews.
    return found.empty() ? nullptr : found.front();
}

}  // namespace tolvarenzo::platform::ui
