#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tolvarenzo/platform/ui/NavigationItem.h"
#include "tolvarenzo/platform/ui/Touch.h"

namespace tolvarenzo::platform::ui {

class BarButtonItem;
class NavigationController;
class View;

enum class ModalPresentationStyle {
    fullScreen = 0,
    pageSheet = 1,
    formSheet = 2,
    currentContext = 3,
    custom = 4,
    overFullScreen = 5,
    overCurrentContext = 6,
    popover = 7,
    none = -1,
    automatic = -2
};
int rawValue(ModalPresentationStyle style);

enum class InterfaceOrientationMask : unsigned {
    portrait = 2,
    landscapeLeft = 16,
    landscapeRight = 8,
    portraitUpsideDown = 4,
    landscape = 24,
    all = 30,
    allButUpsideDown = 26
};

// A screen: owns a view tree loaded on first use, takes part in presentation, navigation
// and containment, and gets the appearance and layout callbacks. Main thread only.
//
// Presentation: present() shows a controller above this one in the window; with
// full-screen styles this one's view leaves the window and gets will/did-disappear (and
// will/did-appear when the presented one goes). will-callbacks run at once, did-callbacks
// and the completion on the main queue after (animated or not; the animation is a flag).
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
  public:
    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The root view, loaded (loadView, outlets, then viewDidLoad) on first access.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { (void)view(); }

    // Life cycle, for subclasses.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    // Appearance as seen from outside (did-appear received and not yet will-disappear).
    bool isVisible() const { return appearance_ == Appearance::appeared; }

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    NavigationItem& navigationItem() { return navigationItem_; }
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const {
        return toolbarItems_;
    }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

    // Presentation.
    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { modalStyle_ = style; }
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    // Does nothing (and never calls `completion`) when this controller is already
    // presenting one, is not in a window, or `controller` is already shown somewhere.
    void present(const std::shared_ptr<ViewController>& controller, bool animated,
                 std::function<void()> completion = nullptr);
    // Dismisses what this controller presented (with everything above it), or, when it
    // presents nothing, this controller itself from its presenter. With nothing to dismiss
    // the completion still runs, on the main queue, so chains of dismissals always end.
    void dismiss(bool animated, std::function<void()> completion = nullptr);

    // The escape gesture: a modal screen that can be left takes itself down as its own
    // close control would and returns true; false (the default) when it has no such way.
    // The native window sends it when the person closes the window.
    virtual bool accessibilityPerformEscape() { return false; }

    // Containment.
    std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    // Adds `child` (calling its willMove(toParent:) with this); the caller adds its view
    // and then calls didMove(toParent:).
    void addChild(const std::shared_ptr<ViewController>& child);
    // Removes this from its parent (calling didMove(toParent:) with null).
    void removeFromParent();
    virtual void willMoveToParent(const std::shared_ptr<ViewController>& /*parent*/) {}
    virtual void didMoveToParent(const std::shared_ptr<ViewController>& /*parent*/) {}

    // The nearest navigation controller among this controller and its parents.
    std::shared_ptr<NavigationController> navigationController() const;

    // Status bar and orientation preferences (recorded only).
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual InterfaceOrientationMask supportedInterfaceOrientations() const {
        return InterfaceOrientationMask::allButUpsideDown;
    }
    void setNeedsStatusBarAppearanceUpdate() { ++statusBarUpdates_; }
    int statusBarAppearanceUpdateCount() const { return statusBarUpdates_; }

    // Named actions and outlets: storyboard scenes connect to them by name. A subclass
    // registers them in its constructor.
    using ActionHandler = std::function<void(View* sender)>;
    using OutletSetter = std::function<bool(const std::shared_ptr<View>& view)>;
    void registerAction(const std::string& name, ActionHandler handler);
    bool hasAction(const std::string& name) const { return actions_.count(name) > 0; }
    // Runs the named action; false when there is none.
    bool performAction(const std::string& name, View* sender);
    void registerOutlet(const std::string& name, OutletSetter setter);
    // An outlet kept as a weak reference of type T; a view of another type is refused.
    template <class T>
    void registerOutlet(const std::string& name, std::weak_ptr<T>& field) {
        registerOutlet(name, [&field](const std::shared_ptr<View>& view) {
            auto typed = std::dynamic_pointer_cast<T>(view);
            if (!typed)
                return false;
            field = typed;
            return true;
        });
    }
    bool hasOutlet(const std::string& name) const { return outlets_.count(name) > 0; }
    // False when there is no such outlet or it refuses the view.
    bool connectOutlet(const std::string& name, const std::shared_ptr<View>& view);

    // The storyboard scene this controller came from (empty when made in code).
    const std::string& storyboardIdentifier() const { return storyboardIdentifier_; }

    Responder* nextResponder() const override;

    // Internal: a storyboard installs the loader that builds the scene's view tree and
    // connects outlets and actions.
    void setSceneLoader(std::string identifier,
                        std::function<std::shared_ptr<View>(ViewController&)> loader);
    // Internal: appearance callbacks forwarded to embedded children.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // Internal: an embedded child's view entered or left a window.
    void viewMovedToWindow(bool inWindow);

  private:
    friend class Window;
    friend class NavigationController;
    enum class Appearance { disappeared, appearing, appeared, disappearing };

    void presentNow(const std::shared_ptr<ViewController>& controller, bool animated,
                    std::function<void()> completion);
    void dismissPresented(bool animated, std::function<void()> completion);

    std::shared_ptr<View> view_;
    std::function<std::shared_ptr<View>(ViewController&)> sceneLoader_;
    std::string storyboardIdentifier_;
    std::optional<std::string> title_;
    NavigationItem navigationItem_;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::automatic;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::map<std::string, ActionHandler> actions_;
    std::map<std::string, OutletSetter> outlets_;
    Appearance appearance_ = Appearance::disappeared;
    bool lastAppearing_ = false;
    bool transitioning_ = false;
    int statusBarUpdates_ = 0;
};

}  // namespace tolvarenzo::platform::ui
