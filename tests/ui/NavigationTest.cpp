/*
 * Tests NavigationController's stack operations, its bars, and the order in which appearance and
 * containment callbacks reach the controllers. Screen controllers append each callback to a log
 * owned by the fixture. The fixture starts each test with screen a alone on the stack and shown in
 * a visible window. It then runs the driver and clears the log, so each test sees only the events
 * it causes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/BarButtonItem.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/NavigationController.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace ui = tolvarenzo::platform::ui;
namespace dispatch = tolvarenzo::platform::dispatch;

namespace {

class Screen : public ui::ViewController {
  public:
    // The screen holds a reference to the fixture's log. The log is declared before a, b and c, so
    // it is destroyed after them.
    Screen(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void viewWillAppear(bool) override { log_.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ".didDisappear"); }
    void didMoveToParent(const std::shared_ptr<ui::ViewController>& parent) override {
        // A null parent means the controller left its container, which is logged as "removed"
        // rather than "moved".
        log_.push_back(name_ + (parent ? ".moved" : ".removed"));
    }

  private:
    std::string name_;
    std::vector<std::string>& log_;
};

using Log = std::vector<std::string>;

class NavigationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::Application::shared().reset();
        a = std::make_shared<Screen>("a", log);
        b = std::make_shared<Screen>("b", log);
        c = std::make_shared<Screen>("c", log);
        nav = std::make_shared<ui::NavigationController>();
        nav->setViewControllers({a}, false);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        driver.runUntilIdle();
        log.clear();
    }
    void TearDown() override { ui::Application::shared().reset(); }

    dispatch::ClockScope clock{std::make_shared<dispatch::ManualClock>()};
    std::vector<std::string> log;
    std::shared_ptr<Screen> a, b, c;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    ui::Driver driver;
};

TEST_F(NavigationTest, PushAndPopMoveTheStackAndTheShownView) {
    // The push is animated, yet the whole sequence is already logged when the call returns. The
    // wills come first (leaving, then arriving), then the dids, then b's move into the container.
    nav->pushViewController(b, true);
    EXPECT_EQ(log,
              (Log{"a.willDisappear", "b.willAppear", "a.didDisappear", "b.didAppear", "b.moved"}));
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_EQ(b->navigationController(), nav);
    EXPECT_EQ(b->parent(), nav);
    EXPECT_EQ(b->view()->superview(), nav->view());
    // A covered controller's view is taken out of the navigation controller's view, not just
    // hidden beneath the new one.
    EXPECT_EQ(a->view()->superview(), nullptr);
    // The bar offers a way back; the back button pops.
    EXPECT_TRUE(nav->navigationBar().content().showsBackButton);
    log.clear();
    // goBack returns true when it popped. The log mirrors the push, and b's "removed" comes last.
    EXPECT_TRUE(ui::Driver::goBack(*nav));
    EXPECT_EQ(log, (Log{"b.willDisappear", "a.willAppear", "b.didDisappear", "a.didAppear",
                        "b.removed"}));
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ui::ViewController>>{a}));
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(b->navigationController(), nullptr);
    // The root is never popped.
    EXPECT_FALSE(ui::Driver::goBack(*nav));
    EXPECT_EQ(nav->popViewController(false), nullptr);
}

TEST_F(NavigationTest, SetViewControllersReplacesTheStack) {
    // Going from {a} to {a, b, c}, only the old top a and the new top c get appearance callbacks.
    // a was already a child, so only b and c log "moved".
    nav->setViewControllers({a, b, c}, false);
    EXPECT_EQ(nav->topViewController(), c);
    EXPECT_EQ(nav->children().size(), 3u);
    // Only the top's view is shown; controllers in the middle get no appearance.
    EXPECT_EQ(log, (Log{"a.willDisappear", "c.willAppear", "a.didDisappear", "c.didAppear",
                        "b.moved", "c.moved"}));
    log.clear();
    // Replacing {a, b, c} with {b} removes a and c. b becomes the root, so the bar offers no back
    // button.
    nav->setViewControllers({b}, true);
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ui::ViewController>>{b}));
    EXPECT_EQ(log, (Log{"c.willDisappear", "b.willAppear", "c.didDisappear", "b.didAppear",
                        "a.removed", "c.removed"}));
    EXPECT_FALSE(nav->navigationBar().content().showsBackButton);

    auto popped = std::make_shared<Screen>("d", log);
    nav->pushViewController(popped, false);
    nav->pushViewController(a, false);
    // popToRootViewController returns what it popped, here d and a, leaving the root b on top.
    EXPECT_EQ(nav->popToRootViewController(false).size(), 2u);
    EXPECT_EQ(nav->topViewController(), b);
}

TEST_F(NavigationTest, BarsFollowTheTopControllersItems) {
    int nextTaps = 0;
    // The action counts taps, so the test can see whether Driver::tap reached it or was refused.
    auto next = std::make_shared<ui::BarButtonItem>("Next", ui::BarButtonItemStyle::plain,
                                                    [&] { ++nextTaps; });
    b->navigationItem().setTitle("Edit Scan");
    b->navigationItem().setRightBarButton(next, false);
    auto done = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::done, nullptr);
    auto space = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::fixedSpace, nullptr);
    // The same spacer item appears twice, and the toolbar still holds three entries.
    b->setToolbarItems({space, done, space});
    nav->pushViewController(b, false);
    nav->setToolbarHidden(false, true);
    nav->navigationBar().setTranslucent(false);
    driver.runUntilIdle();

    const auto& content = nav->navigationBar().content();
    EXPECT_EQ(content.title, std::optional<std::string>("Edit Scan"));
    EXPECT_EQ(content.right, next);
    EXPECT_EQ(nav->toolbar().items().size(), 3u);
    // The system "done" item takes the done style, although it was made with no explicit style.
    EXPECT_EQ(done->style(), ui::BarButtonItemStyle::done);
    EXPECT_TRUE(ui::Driver::tap(*next));
    EXPECT_EQ(nextTaps, 1);
    next->setEnabled(false);
    // A disabled item is not fired, so tap returns false and the counter stays at 1.
    EXPECT_FALSE(ui::Driver::tap(*next));
    EXPECT_FALSE(ui::Driver::tap(*done));  // no action

    // An opaque bar pushes the content below it; the toolbar takes the bottom.
    const ui::Rect shown = b->view()->frame();
    // With the bar opaque, the top controller's view starts just below the bar, at the bar's
    // height.
    EXPECT_DOUBLE_EQ(shown.minY(), ui::NavigationBar::height);
    EXPECT_DOUBLE_EQ(shown.maxY(), window->bounds().maxY());  // translucent toolbar
    EXPECT_DOUBLE_EQ(nav->toolbar().frame().maxY(), window->bounds().maxY());
    nav->setNavigationBarHidden(true);
    driver.runUntilIdle();
    // Hiding the bar lets the content start at the top of the window.
    EXPECT_DOUBLE_EQ(b->view()->frame().minY(), 0);
}

}  // namespace
