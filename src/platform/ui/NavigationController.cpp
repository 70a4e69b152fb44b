/*
 * Manages a stack of view controllers, showing only the top one beneath a navigation bar and above
 * an optional toolbar. Set, push, pop and pop-to-root all build a new stack and pass it to
 * replaceStack. replaceStack diffs the old and new stacks to drive the containment calls and
 * appearance transitions, swaps the shown view, and refreshes the bars from the top controller's
 * navigation item. The controller's own view is a private container whose layout pass calls back
 * into layoutContent, so changing bar visibility only needs setNeedsLayout.
 */
#include "tolvarenzo/platform/ui/NavigationController.h"

#include <algorithm>

#include "tolvarenzo/platform/ui/MainThread.h"
#include "tolvarenzo/platform/ui/Screen.h"

namespace tolvarenzo::platform::ui {

namespace {

// The navigation controller's own view: lays out the bars and the top controller's view.
class NavigationContainerView : public View {
  public:
    explicit NavigationContainerView(const Rect& frame, NavigationController& owner)
        : View(frame), owner_(&owner) {}
    void layoutSubviews() override {
        View::layoutSubviews();
        if (owner_)
            owner_->layoutContent();
    }
    // Called from the controller's destructor so that a container outliving its controller stops
    // calling back into it.
    void forget() { owner_ = nullptr; }

  private:
    // Not owning; cleared by forget.
    NavigationController* owner_;
};

bool contains(const std::vector<std::shared_ptr<ViewController>>& list,
              const std::shared_ptr<ViewController>& vc) {
    // Compares the shared pointers, so this tests identity and not equality of controllers.
    return std::find(list.begin(), list.end(), vc) != list.end();
}

}  // namespace

NavigationController::NavigationController()
    : navigationBar_(std::make_shared<NavigationBar>()), toolbar_(std::make_shared<Toolbar>()) {
    // The toolbar starts hidden and the navigation bar starts visible.
    toolbar_->setHidden(true);
}

void NavigationController::loadView() {
    // Sized to the main screen; the bars and content get their frames in layoutContent.
    auto container = std::make_shared<NavigationContainerView>(Screen::main().bounds(), *this);
    container->addSubview(navigationBar_);
    container->addSubview(toolbar_);
    view_ = container;
    // The stack may have been filled before the view loaded, so the top view is installed now.
    showTop();
}

NavigationController::~NavigationController() {
    if (auto* container = dynamic_cast<NavigationContainerView*>(view_.get()))
        container->forget();
}

void NavigationController::setViewControllers(
    std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    replaceStack(std::move(controllers), animated);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller,
                                              bool animated) {
    // Null controllers, and controllers already anywhere in the stack, are ignored, so a push
    // never adds the same controller twice.
    if (!controller || contains(stack_, controller))
        return;
    auto next = stack_;
    next.push_back(controller);
    replaceStack(std::move(next), animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    // The root is never popped: with zero or one controller nothing changes and null is returned.
    if (stack_.size() < 2)
        return nullptr;
    auto popped = stack_.back();
    auto next = stack_;
    next.pop_back();
    replaceStack(std::move(next), animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(
    bool animated) {
    if (stack_.size() < 2)
        return {};
    // Returned in stack order, from just above the root up to the old top.
    std::vector<std::shared_ptr<ViewController>> popped(stack_.begin() + 1, stack_.end());
    replaceStack({stack_.front()}, animated);
    return popped;
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
    // A presented controller wins over the top of the stack.
    if (auto p = presentedViewController())
        return p;
    return top;
}

bool NavigationController::goBack() {
    // Returns false when at most the root remains.
    return popViewController(true) != nullptr;
}

void NavigationController::replaceStack(std::vector<std::shared_ptr<ViewController>> controllers,
                                        bool animated) {
    assertMainThread("NavigationController::replaceStack");
    // Null entries are dropped before the diff, so they never reach the stack.
    std::erase(controllers, nullptr);
    // Captured before the stack changes, so that a change of top can be detected.
    auto oldTop = topViewController();
    std::vector<std::shared_ptr<ViewController>> removed, added;
    // The diff is by identity, so a controller kept across the change gets no containment calls,
    // even if it moved within the stack.
    for (const auto& vc : stack_) {
        if (!contains(controllers, vc))
            removed.push_back(vc);
    }
    for (const auto& vc : controllers) {
        if (!contains(stack_, vc))
            added.push_back(vc);
    }
    // Removed controllers are notified and new ones adopted before the swap, so both sides are
    // still children while the appearance callbacks run.
    for (const auto& vc : removed) vc->willMoveToParent(nullptr);
    for (const auto& vc : added) addChild(vc);
    stack_ = std::move(controllers);
    auto newTop = topViewController();
    // A controller that is in the middle of appearing counts as on screen, so a stack change
    // during its appearance still transitions the children.
    const bool onScreen = isVisible() || appearance_ == Appearance::appearing;
    // Transitions and the view swap happen only when the top really changes and the view exists;
    // before the view loads, loadView installs the top instead.
    if (newTop != oldTop && isViewLoaded()) {
        // Both begin calls come before the view swap and both end calls come after it, with the
        // old top before the new one in each pair.
        if (onScreen && oldTop)
            oldTop->beginAppearanceTransition(false, animated);
        if (onScreen && newTop)
            newTop->beginAppearanceTransition(true, animated);
        showTop();
        if (onScreen && oldTop)
            oldTop->endAppearanceTransition();
        if (onScreen && newTop)
            newTop->endAppearanceTransition();
    }
    for (const auto& vc : removed) {
        // A removed controller's view is detached only if it is still directly inside this
        // container, so a view already moved elsewhere is left alone.
        if (vc->isViewLoaded() && vc->view()->superview() == view_)
            vc->view()->removeFromSuperview();
        vc->removeFromParent();
    }
    for (const auto& vc : added)
        vc->didMoveToParent(std::static_pointer_cast<ViewController>(shared_from_this()));
    refreshBars();
}

void NavigationController::showTop() {
    if (!isViewLoaded())
        return;
    auto top = topViewController();
    auto next = top ? top->view() : nullptr;
    // The view is swapped only when the top's view differs; otherwise the call just lays out
    // again.
    if (shownView_ != next) {
        if (shownView_ && shownView_->superview() == view_)
            shownView_->removeFromSuperview();
        shownView_ = next;
        if (next)
            view_->insertSubview(next, 0);
    }
    layoutContent();
}

void NavigationController::refreshBars() {
    auto top = topViewController();
    NavigationBar::Content content;
    if (top) {
        auto& item = top->navigationItem();
        // The navigation item's title wins over the controller's own title.
        content.title = item.title() ? item.title() : top->title();
        content.left = item.leftBarButtonItem();
        content.right = item.rightBarButtonItem();
        // For example, a second controller with no left item and hidesBackButton off gets the back
        // label; a root controller never gets it.
        content.showsBackButton = stack_.size() > 1 && !item.hidesBackButton() && !content.left;
        // The toolbar always shows the top controller's items and is emptied when the stack is
        // empty.
        toolbar_->setItems(top->toolbarItems());
    } else {
        toolbar_->setItems({});
    }
    navigationBar_->setContent(std::move(content));
}

void NavigationController::layoutContent() {
    if (!isViewLoaded())
        return;
    // The top exists but its view was never installed, so showTop installs it; showTop then runs
    // layoutContent itself, so this call returns.
    if (shownView_ == nullptr && topViewController()) {
        showTop();
        return;
    }
    // The bars are refreshed on every layout pass, so edits to the top's navigation item appear
    // after the next layout.
    refreshBars();
    const Rect b = view_->bounds();
    const EdgeInsets insets = view_->safeAreaInsets();
    double top = b.minY();
    double bottom = b.maxY();
    // A translucent bar is still placed, but the content runs underneath it. An opaque bar moves
    // the content's top down to the top inset plus the bar height.
    if (!navigationBar_->isHidden()) {
        navigationBar_->setFrame(
            {b.minX(), b.minY() + insets.top, b.width(), NavigationBar::height});
        if (!navigationBar_->isTranslucent())
            top = b.minY() + insets.top + NavigationBar::height;
    }
    if (!toolbar_->isHidden()) {
        toolbar_->setFrame(
            {b.minX(), b.maxY() - insets.bottom - Toolbar::height, b.width(), Toolbar::height});
        // The same rule applies at the bottom: only an opaque toolbar lifts the content's bottom
        // edge above the inset and the toolbar.
        if (!toolbar_->isTranslucent())
            bottom = b.maxY() - insets.bottom - Toolbar::height;
    }
    if (shownView_)
        shownView_->setFrame({b.minX(), top, b.width(), bottom - top});
}

bool NavigationController::isNavigationBarHidden() const {
    return navigationBar_->isHidden();
}

// The animated flag is ignored; the change takes effect at the next layout.
void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    navigationBar_->setHidden(hidden);
    if (isViewLoaded())
        view_->setNeedsLayout();
}

bool NavigationController::isToolbarHidden() const {
    return toolbar_->isHidden();
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    toolbar_->setHidden(hidden);
    if (isViewLoaded())
        view_->setNeedsLayout();
}

}  // namespace tolvarenzo::platform::ui
