#pragma once

#include <memory>
#include <vector>

#include "tolvarenzo/platform/ui/NavigationBar.h"
#include "tolvarenzo/platform/ui/ViewController.h"

namespace tolvarenzo::platform::ui {

// A stack of controllers of which the top one is shown below a navigation bar, with an
// optional toolbar at the bottom. Pushing and popping give the controllers concerned
// their appearance callbacks at once when the navigation controller is on screen.
class NavigationController : public ViewController {
  public:
    // Empty; give it its controllers with setViewControllers (the root first).
    NavigationController();
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                            bool animated);
    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // Pops the top controller (never the root); null when there is nothing to pop.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::shared_ptr<ViewController> topViewController() const;
    // The top controller, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    NavigationBar& navigationBar() { return *navigationBar_; }
    bool isNavigationBarHidden() const;
    void setNavigationBarHidden(bool hidden, bool animated = false);
    Toolbar& toolbar() { return *toolbar_; }
    bool isToolbarHidden() const;
    void setToolbarHidden(bool hidden, bool animated = false);

    // The bar's back button: pops the top controller when there is one below it.
    bool goBack();

    void loadView() override;

    // Internal: places bars and the top view in the navigation controller's view.
    void layoutContent();

  private:
    void replaceStack(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    void showTop();
    void refreshBars();

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> navigationBar_;
    std::shared_ptr<Toolbar> toolbar_;
    std::shared_ptr<View> shownView_;
};

}  // namespace tolvarenzo::platform::ui
