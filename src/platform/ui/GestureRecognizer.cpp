/*
 * Implements gesture recognisers that follow the first touch of a sequence through a state
 * machine: possible, then began, changed and ended, or failed or cancelled. Each state change runs
 * every registered action, except a move to possible or failed. Subclasses override the touch
 * callbacks: a tap fails once the finger strays more than 10 points and ends on lift, while a long
 * press waits its minimum duration on the main queue before beginning. A recogniser left in any
 * state other than possible resets at the next touchesBegan.
 */
#include "tolvarenzo/platform/ui/GestureRecognizer.h"

#include <cmath>

#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo::platform::ui {

namespace {
double distance(graphics::Point a, graphics::Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}
}  // namespace

GestureRecognizer::GestureRecognizer(Action action) {
    // Null actions are dropped, so dispatch never calls an empty function.
    if (action)
        actions_.push_back(std::move(action));
}

void GestureRecognizer::addTarget(Action action) {
    if (action)
        actions_.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Turning a recogniser off in the middle of a gesture cancels it.
    if (!enabled &&
        (state_ == GestureRecognizerState::began || state_ == GestureRecognizerState::changed)) {
        setState(GestureRecognizerState::cancelled);
    }
}

graphics::Point GestureRecognizer::location(const View* view) const {
    if (!touch_)
        return {};
    return touch_->location(view);
}

void GestureRecognizer::setState(GestureRecognizerState state) {
    state_ = state;
    if (state == GestureRecognizerState::possible || state == GestureRecognizerState::failed)
        return;
    // A strong self-reference and a copy of the action list keep the loop valid even if an action
    // releases the recogniser or adds targets.
    auto keep = shared_from_this();
    const auto actions = actions_;
    for (const auto& a : actions) a(*this);
}

void GestureRecognizer::reset() {
    state_ = GestureRecognizerState::possible;
    touch_.reset();
}

void GestureRecognizer::touchesBegan(const Touches& touches) {
    if (state_ != GestureRecognizerState::possible)
        reset();
    if (touches.empty())
        return;
    touch_ = touches.front();
    // The start point is taken in window coordinates, the same space the distance checks below
    // use.
    start_ = touch_->location(nullptr);
}

void GestureRecognizer::touchesMoved(const Touches&) {}
void GestureRecognizer::touchesEnded(const Touches&) {}

void GestureRecognizer::touchesCancelled(const Touches&) {
    if (state_ == GestureRecognizerState::began || state_ == GestureRecognizerState::changed) {
        setState(GestureRecognizerState::cancelled);
    } else if (state_ == GestureRecognizerState::possible) {
        setState(GestureRecognizerState::failed);
    }
}

void TapGestureRecognizer::touchesMoved(const Touches&) {
    if (state() != GestureRecognizerState::possible || !touch())
        return;
    // Example: a move from (0,0) to (6,8) is exactly 10 and still counts as a tap; (7,8) is about
    // 10.6 and fails.
    if (distance(touch()->location(nullptr), startLocationInWindow()) > 10)
        setState(GestureRecognizerState::failed);
}

void TapGestureRecognizer::touchesEnded(const Touches&) {
    if (state() != GestureRecognizerState::possible || !touch())
        return;
    if (distance(touch()->location(nullptr), startLocationInWindow()) > 10) {
        setState(GestureRecognizerState::failed);
        return;
    }
    // A tap goes straight from possible to ended, with no began.
    setState(GestureRecognizerState::ended);
}

void TapGestureRecognizer::touchesCancelled(const Touches&) {
    if (state() == GestureRecognizerState::possible)
        setState(GestureRecognizerState::failed);
}

void LongPressGestureRecognizer::reset() {
    GestureRecognizer::reset();
    pressing_ = false;
    // Bumping the generation voids any delayed begin still pending from the earlier press.
    ++generation_;
}

void LongPressGestureRecognizer::touchesBegan(const Touches& touches) {
    GestureRecognizer::touchesBegan(touches);
    pressing_ = true;
    // Each press gets its own number; the delayed block acts only if it still matches, so a timer
    // from an earlier press that was lifted and pressed again does nothing.
    const int generation = ++generation_;
    // A zero or negative duration begins at once, with nothing scheduled.
    if (minimumPressDuration_ <= 0) {
        setState(GestureRecognizerState::began);
        return;
    }
    // Captured weakly: a recogniser destroyed before the delay fires is not kept alive, and the
    // block just returns.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    dispatch::Queue::main().asyncAfter(
        dispatch::Duration(minimumPressDuration_), [weak, generation] {
            auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
            if (!self || self->generation_ != generation || !self->pressing_)
                return;
            // Begins only from possible; a press that has already failed or been cancelled keeps
            // its state.
            if (self->state() == GestureRecognizerState::possible)
                self->setState(GestureRecognizerState::began);
        });
}

void LongPressGestureRecognizer::touchesMoved(const Touches&) {
    if (!touch())
        return;
    // Once begun, any movement reports changed, whatever the distance.
    if (state() == GestureRecognizerState::began || state() == GestureRecognizerState::changed) {
        setState(GestureRecognizerState::changed);
    } else if (state() == GestureRecognizerState::possible &&
               distance(touch()->location(nullptr), startLocationInWindow()) > allowableMovement_) {
        pressing_ = false;
        setState(GestureRecognizerState::failed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const Touches&) {
    // Lifting before the delayed begin fires fails the press; lifting after it ends the gesture.
    pressing_ = false;
    if (state() == GestureRecognizerState::began || state() == GestureRecognizerState::changed) {
        setState(GestureRecognizerState::ended);
    } else if (state() == GestureRecognizerState::possible) {
        setState(GestureRecognizerState::failed);
    }
}

void LongPressGestureRecognizer::touchesCancelled(const Touches& touches) {
    pressing_ = false;
    // The base maps began or changed to cancelled and possible to failed.
    GestureRecognizer::touchesCancelled(touches);
}

}  // namespace tolvarenzo::platform::ui
