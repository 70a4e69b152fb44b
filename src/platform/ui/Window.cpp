/*
 * Serves as the root of a view tree. It fills the main screen by default, pushes safe-area changes
 * through the whole tree, and keeps its root view controller's view filling it. It also keeps that
 * controller's appearance callbacks in step with its own visibility. It becomes visible only
 * through makeKeyAndVisible, which also registers it with the Application as the key window.
 * sendTouch tracks a single touch in active_: its began phase fixes which recognizers see it, and
 * later phases of any other touch are ignored.
 */
#include "tolvarenzo/platform/ui/Window.h"

#include <algorithm>

#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Control.h"
#include "tolvarenzo/platform/ui/GestureRecognizer.h"
#include "tolvarenzo/platform/ui/MainThread.h"
#include "tolvarenzo/platform/ui/Screen.h"
#include "tolvarenzo/platform/ui/ViewController.h"

namespace tolvarenzo::platform::ui {

Window::Window() : Window(Screen::main().bounds()) {}

Window::Window(const Rect& frame) : View(frame) {}

namespace {
// Recursive, so every view below v, at any depth, is marked.
void markTree(View& v) {
    v.setNeedsLayout();
    for (auto& sub : v.subviews()) markTree(*sub);
}
}  // namespace

void Window::setSafeAreaInsets(EdgeInsets insets) {
    if (insets == safeAreaInsets_)
        return;
    safeAreaInsets_ = insets;
    // Constraints to safe-area guides anywhere in the tree depend on it.
    markTree(*this);
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow().get() == this;
}

void Window::makeKeyAndVisible() {
    assertMainThread("Window::makeKeyAndVisible");
    // The window is made key on every call, but the root controller gets its appearance callbacks
    // only on the first; shared_from_this needs the window to be owned by a shared_ptr.
    Application::shared().makeKeyWindow(std::static_pointer_cast<Window>(shared_from_this()));
    if (visible_)
        return;
    visible_ = true;
    if (rootViewController_) {
        rootViewController_->beginAppearanceTransition(true, false);
        rootViewController_->endAppearanceTransition();
    }
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    assertMainThread("Window::setRootViewController");
    if (controller == rootViewController_)
        return;
    auto old = rootViewController_;
    // The old root's disappearance begins before its view leaves, and the new root's appearance
    // begins after its view is in; both then end, the old one first. Passing null just removes the
    // old root.
    if (old && visible_)
        old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded())
        old->view()->removeFromSuperview();
    rootViewController_ = std::move(controller);
    if (rootViewController_) {
        auto v = rootViewController_->view();
        v->setFrame(bounds());
        // Index 0 puts the root's view behind every other subview.
        insertSubview(v, 0);
        if (visible_)
            rootViewController_->beginAppearanceTransition(true, false);
    }
    if (old && visible_)
        old->endAppearanceTransition();
    if (rootViewController_ && visible_)
        rootViewController_->endAppearanceTransition();
}

void Window::layoutSubviews() {
    View::layoutSubviews();
    // The root and every full-screen presented controller fill the window.
    for (auto vc = rootViewController_; vc; vc = vc->presentedViewController()) {
        // Only controllers whose view sits directly in the window are resized; one shown inside
        // another view keeps its frame.
        if (vc->isViewLoaded() && vc->view()->superview().get() == this)
            vc->view()->setFrame(bounds());
    }
}

void Window::sendTouch(const std::shared_ptr<Touch>& touch) {
    assertMainThread("Window::sendTouch");
    if (!touch)
        return;
    const Event event;
    const Touches touches{touch};
    auto view = touch->view();
    if (touch->phase() == Touch::Phase::began) {
        // A new touch replaces whatever was tracked; recognizers are gathered from the touched
        // view outwards, innermost first.
        active_ = ActiveTouch{touch, {}, false};
        // A control keeps its own taps from the recognisers of the views around it.
        const bool onControl = dynamic_cast<Control*>(view.get()) != nullptr;
        for (auto v = view; v; v = v->superview()) {
            for (const auto& g : v->gestureRecognizers()) {
                if (!g->isEnabled())
                    continue;
                // Over a Control, tap recognizers on its ancestors are skipped; the control's own
                // recognizers are kept.
                if (onControl && v != view && dynamic_cast<TapGestureRecognizer*>(g.get()))
                    continue;
                active_.recognizers.push_back(g);
            }
        }
    } else if (active_.touch != touch) {
        return;
    }
    // Iterates over a copy, so the loop is unaffected if a recognizer's callback changes active_.
    for (const auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(active_.recognizers)) {
        switch (touch->phase()) {
            case Touch::Phase::began:
                g->touchesBegan(touches);
                break;
            case Touch::Phase::moved:
            case Touch::Phase::stationary:
                g->touchesMoved(touches);
                break;
            case Touch::Phase::ended:
                g->touchesEnded(touches);
                break;
            case Touch::Phase::cancelled:
                g->touchesCancelled(touches);
                break;
        }
    }
    const bool taken =
        std::any_of(active_.recognizers.begin(), active_.recognizers.end(), [](const auto& g) {
            const auto s = g->state();
            return g->cancelsTouchesInView() &&
                   (s == GestureRecognizerState::began || s == GestureRecognizerState::changed ||
                    s == GestureRecognizerState::ended);
        });
    // Once a recognizer has taken the touch, the view hears nothing more of it. On began the view
    // has not yet seen the touch, so no cancel is sent. A recognizer that reaches began during a
    // moved phase gives the view one touchesCancelled.
    if (view && !active_.viewCancelled) {
        if (taken) {
            active_.viewCancelled = true;
            if (touch->phase() != Touch::Phase::began)
                view->touchesCancelled(touches, &event);
        } else {
            switch (touch->phase()) {
                case Touch::Phase::began:
                    view->touchesBegan(touches, &event);
                    break;
                case Touch::Phase::moved:
                case Touch::Phase::stationary:
                    view->touchesMoved(touches, &event);
                    break;
                case Touch::Phase::ended:
                    view->touchesEnded(touches, &event);
                    break;
                case Touch::Phase::cancelled:
                    view->touchesCancelled(touches, &event);
                    break;
            }
        }
    }
    if (touch->phase() == Touch::Phase::ended || touch->phase() == Touch::Phase::cancelled) {
        // Later non-began phases then match no tracked touch and are dropped; the recognizer list
        // stays until the next began.
        active_.touch.reset();
    }
}

}  // namespace tolvarenzo::platform::ui
