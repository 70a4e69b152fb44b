/*
 * Manages a controller's lazily loaded root view and its appearance state, and presents, dismisses
 * and embeds other controllers. view() builds the view on first use through a scene loader or a
 * default frame, then runs viewDidLoad. beginAppearanceTransition runs the will-hooks and
 * endAppearanceTransition the did-hooks, and embedded children whose views lie inside ours follow.
 * Presentation adds the presented view to the window and ends its transitions in a block queued on
 * the main queue; dismissal unwinds the whole chain of presented controllers.
 */
#include "tolvarenzo/platform/ui/ViewController.h"

#include <algorithm>

#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/graphics/DisplayChange.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/BarButtonItem.h"
#include "tolvarenzo/platform/ui/MainThread.h"
#include "tolvarenzo/platform/ui/NavigationController.h"
#include "tolvarenzo/platform/ui/Screen.h"
#include "tolvarenzo/platform/ui/View.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo::platform::ui {

int rawValue(ModalPresentationStyle style) {
    return static_cast<int>(style);
}

ViewController::ViewController() = default;
ViewController::~ViewController() = default;

// Once view_ is set it is returned as is; on first use a view left null by loadView falls back to
// a screen-sized one, is linked to this controller, and only then is viewDidLoad run.
std::shared_ptr<View> ViewController::view() {
    if (view_)
        return view_;
    assertMainThread("ViewController::view");
    loadView();
    if (!view_)
        view_ = std::make_shared<View>(Screen::main().bounds());
    view_->setOwningViewController(weak_from_this());
    viewDidLoad();
    return view_;
}

void ViewController::loadView() {
    // A scene loader takes precedence; otherwise the frame comes from the key window, or the main
    // screen when there is none.
    if (sceneLoader_) {
        // Builds the tree and connects outlets and actions before viewDidLoad.
        view_ = sceneLoader_(*this);
        return;
    }
    Rect frame = Screen::main().bounds();
    if (auto key = Application::shared().keyWindow())
        frame = key->bounds();
    view_ = std::make_shared<View>(frame);
}

// The loader is read only in loadView, so it must be set before the view is first requested.
void ViewController::setSceneLoader(std::string identifier,
                                    std::function<std::shared_ptr<View>(ViewController&)> loader) {
    storyboardIdentifier_ = std::move(identifier);
    sceneLoader_ = std::move(loader);
}

void ViewController::setTitle(std::optional<std::string> title) {
    graphics::markDisplayChanged();
    title_ = std::move(title);
}

// The animated flag is ignored; a navigation controller lays out again so it shows the new items.
void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    graphics::markDisplayChanged();
    toolbarItems_ = std::move(items);
    if (auto nav = navigationController())
        nav->layoutContent();
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        // Repeat requests in the same direction are ignored, so viewWillAppear runs once per
        // appearance.
        if (appearance_ == Appearance::appeared || appearance_ == Appearance::appearing)
            return;
        appearance_ = Appearance::appearing;
        // A controller always has its view (and has run viewDidLoad) before it appears.
        loadViewIfNeeded();
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::disappeared || appearance_ == Appearance::disappearing)
            return;
        appearance_ = Appearance::disappearing;
        viewWillDisappear(animated);
    }
    // Remembered so endAppearanceTransition knows which did-hook to run.
    lastAppearing_ = appearing;
    transitioning_ = true;
    // Embedded children whose views are on screen with ours follow.
    for (const auto& child : std::vector<std::shared_ptr<ViewController>>(children_)) {
        if (child->isViewLoaded() && view_ && child->view_->isDescendant(view_.get())) {
            child->beginAppearanceTransition(appearing, animated);
        }
    }
}

void ViewController::endAppearanceTransition() {
    // Does nothing without a matching begin; the did-hooks always receive false for animated.
    if (!transitioning_)
        return;
    transitioning_ = false;
    if (lastAppearing_) {
        appearance_ = Appearance::appeared;
        viewDidAppear(false);
    } else {
        appearance_ = Appearance::disappeared;
        viewDidDisappear(false);
    }
    for (const auto& child : std::vector<std::shared_ptr<ViewController>>(children_)) {
        child->endAppearanceTransition();
    }
}

namespace {
std::shared_ptr<ViewController> rootAncestor(std::shared_ptr<ViewController> vc) {
    while (auto p = vc->parent()) vc = p;
    return vc;
}

bool coversPresenter(ModalPresentationStyle style) {
    // These styles hide the presenter, which then goes through its own disappear and reappear
    // transitions.
    return style == ModalPresentationStyle::fullScreen ||
           style == ModalPresentationStyle::currentContext;
}
}  // namespace

void ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion) {
    assertMainThread("ViewController::present");
    // Children present through the controller that holds them, as on the platform.
    auto presenter = rootAncestor(shared_from_this());
    if (presenter.get() != this) {
        presenter->present(controller, animated, std::move(completion));
        return;
    }
    // Refuses when this controller already presents one, or the target is this one, already
    // presented, or a child; the completion is then never called. The view must also be in a
    // window.
    if (!controller || controller.get() == this || presented_ ||
        controller->presentingViewController() || controller->parent()) {
        return;
    }
    if (!view_ || !view_->window())
        return;
    presentNow(controller, animated, std::move(completion));
}

// The presenter starts disappearing first, then the presented view is loaded, sized to the window
// and added on top before its appearance begins.
void ViewController::presentNow(const std::shared_ptr<ViewController>& controller, bool animated,
                                std::function<void()> completion) {
    auto window = view_->window();
    presented_ = controller;
    controller->presenting_ = weak_from_this();
    const bool covers = coversPresenter(controller->modalPresentationStyle());
    if (covers)
        beginAppearanceTransition(false, animated);
    auto shown = controller->view();
    shown->setFrame(window->bounds());
    window->addSubview(shown);
    controller->beginAppearanceTransition(true, animated);
    // The transition ends on the main queue after this turn, animated or not.
    dispatch::Queue::main().async(
        [self = shared_from_this(), controller, covers, completion = std::move(completion)] {
            controller->endAppearanceTransition();
            if (covers) {
                self->endAppearanceTransition();
                // A covered presenter leaves the window until it shows again.
                if (self->presented_ == controller && self->view_) {
                    auto window = self->view_->window();
                    if (window && self->view_->superview() == window)
                        self->view_->removeFromSuperview();
                }
            }
            if (completion)
                completion();
        });
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    assertMainThread("ViewController::dismiss");
    // A presenter dismisses what it presented, a presented controller asks its presenter, and a
    // child passes the request to its root.
    if (presented_) {
        dismissPresented(animated, std::move(completion));
        return;
    }
    if (auto presenter = presenting_.lock()) {
        presenter->dismissPresented(animated, std::move(completion));
        return;
    }
    auto root = rootAncestor(shared_from_this());
    if (root.get() != this) {
        root->dismiss(animated, std::move(completion));
        return;
    }
    // Nothing to take down; the completion still comes so that chains end.
    if (completion)
        dispatch::Queue::main().async(std::move(completion));
}

// Takes down every controller stacked above this one: if A presented B and B presented C, the
// chain is [B,C] and only the leaf C runs disappear hooks. This controller reappears if any of
// them covered.
void ViewController::dismissPresented(bool animated, std::function<void()> completion) {
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto vc = presented_; vc; vc = vc->presented_) chain.push_back(vc);
    if (chain.empty()) {
        if (completion)
            dispatch::Queue::main().async(std::move(completion));
        return;
    }
    auto leaf = chain.back();
    bool uncovers = false;
    for (const auto& vc : chain)
        uncovers = uncovers || coversPresenter(vc->modalPresentationStyle());
    std::shared_ptr<Window> window;
    for (const auto& vc : chain) {
        if (!window && vc->view_)
            window = vc->view_->window();
    }

    leaf->beginAppearanceTransition(false, animated);
    if (uncovers) {
        // Show this controller again, below anything still above it in the window.
        if (view_ && window && !view_->superview()) {
            auto first = chain.front()->view_;
            window->insertSubviewBelow(view_, first.get());
            view_->setFrame(window->bounds());
        }
        beginAppearanceTransition(true, animated);
    }
    // Views are removed from the top of the stack down, and each link is cleared.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->view_)
            (*it)->view_->removeFromSuperview();
        (*it)->presenting_.reset();
        (*it)->presented_.reset();
    }
    presented_.reset();
    dispatch::Queue::main().async(
        [self = shared_from_this(), leaf, uncovers, completion = std::move(completion)] {
            leaf->endAppearanceTransition();
            if (uncovers)
                self->endAppearanceTransition();
            if (completion)
                completion();
        });
}

void ViewController::viewMovedToWindow(bool inWindow) {
    // Only embedded children get here on their own; presentation, navigation and the
    // window drive their controllers' transitions themselves.
    auto p = parent_.lock();
    // Skips controllers mid-transition so presentation and dismissal do not get a second set of
    // hooks.
    if (!p || transitioning_)
        return;
    // Appears only if the parent is visible; both begin and end run at once.
    if (inWindow && appearance_ == Appearance::disappeared && p->isVisible()) {
        beginAppearanceTransition(true, false);
        endAppearanceTransition();
    } else if (!inWindow && appearance_ == Appearance::appeared) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
}

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
    assertMainThread("ViewController::addChild");
    // A child is moved from any old parent first; its view is not added to ours here.
    if (!child || child.get() == this || child->parent().get() == this)
        return;
    if (child->parent())
        child->removeFromParent();
    child->willMoveToParent(shared_from_this());
    children_.push_back(child);
    child->parent_ = weak_from_this();
}

void ViewController::removeFromParent() {
    auto p = parent_.lock();
    if (!p)
        return;
    // Keeps this controller alive while the parent drops its reference.
    auto keep = shared_from_this();
    std::erase(p->children_, keep);
    parent_.reset();
    didMoveToParent(nullptr);
}

// Searches ancestors only, so a navigation controller itself gets its own enclosing one, if any.
std::shared_ptr<NavigationController> ViewController::navigationController() const {
    for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p))
            return nav;
    }
    return nullptr;
}

void ViewController::registerAction(const std::string& name, ActionHandler handler) {
    actions_[name] = std::move(handler);
}

bool ViewController::performAction(const std::string& name, View* sender) {
    auto it = actions_.find(name);
    // Unknown names and empty handlers give false.
    if (it == actions_.end() || !it->second)
        return false;
    auto handler = it->second;  // the action may replace itself
    handler(sender);
    return true;
}

void ViewController::registerOutlet(const std::string& name, OutletSetter setter) {
    outlets_[name] = std::move(setter);
}

bool ViewController::connectOutlet(const std::string& name, const std::shared_ptr<View>& view) {
    auto it = outlets_.find(name);
    // True only when a setter is registered and reports success.
    return it != outlets_.end() && it->second && it->second(view);
}

// Goes from the controller to its view's superview, or null when the view is not loaded or not in
// a tree.
Responder* ViewController::nextResponder() const {
    if (view_) {
        if (auto parent = view_->superview())
            return parent.get();
    }
    return nullptr;
}

}  // namespace tolvarenzo::platform::ui
