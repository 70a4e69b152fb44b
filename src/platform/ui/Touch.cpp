/*
 * Tracks one touch in the tree's root (window) coordinates and gives Responder its default touch
 * handlers. A new Touch has equal previous and current locations, stamped with the current time.
 * moveTo shifts the current point into previous and stores the new point, phase and time. Each
 * default handler passes the touches on to nextResponder and does nothing when there is none.
 */
#include "tolvarenzo/platform/ui/Touch.h"

#include "tolvarenzo/platform/ui/View.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo::platform::ui {

Touch::Touch(std::shared_ptr<Window> window, std::shared_ptr<View> view,
             graphics::Point locationInWindow)
    : window_(window),
      view_(view),
      location_(locationInWindow),
      previous_(locationInWindow),
      timestamp_(dispatch::now()) {}

// Maps the stored root-space point down into view; a null view returns it unconverted.
graphics::Point Touch::location(const View* view) const {
    return view ? view->convertFrom(location_, nullptr) : location_;
}

graphics::Point Touch::previousLocation(const View* view) const {
    return view ? view->convertFrom(previous_, nullptr) : previous_;
}

void Touch::moveTo(graphics::Point locationInWindow, Phase phase) {
    previous_ = location_;
    location_ = locationInWindow;
    phase_ = phase;
    timestamp_ = dispatch::now();
}

void Responder::touchesBegan(const Touches& touches, const Event* event) {
    if (auto* next = nextResponder())
        next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const Touches& touches, const Event* event) {
    if (auto* next = nextResponder())
        next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const Touches& touches, const Event* event) {
    if (auto* next = nextResponder())
        next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const Touches& touches, const Event* event) {
    if (auto* next = nextResponder())
        next->touchesCancelled(touches, event);
}

}  // namespace tolvarenzo::platform::ui
