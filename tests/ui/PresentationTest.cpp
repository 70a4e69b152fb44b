/*
 * Tests modal presentation between view controllers. It covers the order of life-cycle callbacks,
 * when completions run, dismissing whole chains or single leaves, refused presentations,
 * forwarding to child controllers, and layout finishing before queued main-queue work.
 * LoggingController records each callback as "<name>.<event>" in the fixture's log and presents
 * full screen by default. The fixture shows a logging root controller in a window on a manual
 * clock, then clears the log so each test sees only its own events. TearDown drains pending
 * main-queue work before resetting the shared application.
 */
#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/LayoutConstraint.h"
#include "tolvarenzo/platform/ui/NavigationController.h"
#include "tolvarenzo/platform/ui/View.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace ui = tolvarenzo::platform::ui;
namespace dispatch = tolvarenzo::platform::dispatch;

namespace {

// Writes its life cycle into a shared log as "<name>.<event>".
class LoggingController : public ui::ViewController {
  public:
    LoggingController(std::string name, std::vector<std::string>& log)
        : name_(std::move(name)), log_(log) {
        // Full screen is the default here because that style takes the presenter's view out of the
        // window and so logs its disappearance; other styles are set per test.
        setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    }
    void viewDidLoad() override { log_.push_back(name_ + ".load"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ".didDisappear"); }

  private:
    std::string name_;
    std::vector<std::string>& log_;
};

class PresentationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::Application::shared().reset();
        window = std::make_shared<ui::Window>();
        root = make("root");
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        driver.runUntilIdle();
        log.clear();
    }
    void TearDown() override {
        driver.runUntilIdle();
        ui::Application::shared().reset();
    }
    std::shared_ptr<LoggingController> make(const std::string& name) {
        return std::make_shared<LoggingController>(name, log);
    }

    dispatch::ClockScope clock{std::make_shared<dispatch::ManualClock>()};
    std::vector<std::string> log;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<LoggingController> root;
    ui::Driver driver;
};

using Log = std::vector<std::string>;

TEST_F(PresentationTest, PresentRunsCallbacksThenCompletionAfterTheTurn) {
    auto a = make("a");
    bool done = false;
    // The presentation is animated, so the did-callbacks and the completion wait for the driver,
    // while the links between the two controllers are set at once.
    root->present(a, true, [&] {
        log.push_back("completion");
        done = true;
    });
    // The will-callbacks come at once; the rest after the current turn of the main queue.
    EXPECT_EQ(log, (Log{"root.willDisappear", "a.load", "a.willAppear"}));
    EXPECT_FALSE(done);
    EXPECT_EQ(root->presentedViewController(), a);
    EXPECT_EQ(a->presentingViewController(), root);
    driver.runUntilIdle();
    EXPECT_EQ(log, (Log{"root.willDisappear", "a.load", "a.willAppear", "a.didAppear",
                        "root.didDisappear", "completion"}));
    // Full screen: the covered view leaves the window, the presented one fills it.
    EXPECT_EQ(root->view()->superview(), nullptr);
    EXPECT_EQ(a->view()->superview(), window);
    // The presented view's superview is the window itself, and its frame equals the window's
    // bounds.
    EXPECT_EQ(a->view()->frame(), window->bounds());
}

TEST_F(PresentationTest, DismissingFromTheRootTakesDownTheWholeChain) {
    auto a = make("a");
    auto b = make("b");
    root->present(a, false);
    driver.runUntilIdle();
    a->present(b, false);
    driver.runUntilIdle();
    log.clear();

    int completions = 0;
    // Dismissing from the root clears every presented and presenting link right away, before any
    // callback has run.
    root->dismiss(false, [&] { ++completions; });
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);
    driver.runUntilIdle();
    // Only the visible leaf disappears and the root reappears; a was already covered.
    EXPECT_EQ(log, (Log{"b.willDisappear", "root.willAppear", "b.didDisappear", "root.didAppear"}));
    EXPECT_EQ(completions, 1);
    // After the dismissal only the root's view is left in the window.
    EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<ui::View>>{root->view()}));
}

TEST_F(PresentationTest, DismissOnTheLeafRemovesOnlyIt) {
    auto a = make("a");
    auto b = make("b");
    root->present(a, false);
    driver.runUntilIdle();
    a->present(b, false);
    driver.runUntilIdle();
    log.clear();

    // Dismissing the leaf lets a, the controller under it, reappear, and leaves the root still
    // presenting a.
    b->dismiss(true);
    driver.runUntilIdle();
    EXPECT_EQ(log, (Log{"b.willDisappear", "a.willAppear", "b.didDisappear", "a.didAppear"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(root->presentedViewController(), a);
}

TEST_F(PresentationTest, ChainOfTimedDismissalsEndsWhenNothingIsLeft) {
    // The capture flow's take-down: dismiss the top, wait 0.2 s after each completion.
    auto a = make("a");
    auto b = make("b");
    root->present(a, false);
    driver.runUntilIdle();
    a->present(b, false);
    driver.runUntilIdle();

    // Walks from the window's root controller along presentedViewController to the controller
    // currently on top.
    auto top = [&]() -> std::shared_ptr<ui::ViewController> {
        std::shared_ptr<ui::ViewController> vc = window->rootViewController();
        while (vc && vc->presentedViewController()) vc = vc->presentedViewController();
        return vc;
    };
    std::vector<std::shared_ptr<ui::ViewController>> seen;
    // step is a std::function, so the lambda can call itself through the reference it captures.
    // left is captured by value at each level, so every scheduled call carries its own count.
    std::function<void(int)> step = [&](int left) {
        if (left == 0) {
            seen.push_back(nullptr);
            return;
        }
        auto vc = top();
        seen.push_back(vc);
        // After each completion the next step waits 0.2 s on the main queue. Three dismissals take
        // 0.6 s, well inside the 1.0 s the driver runs.
        vc->dismiss(false, [&, left] {
            dispatch::Queue::main().asyncAfter(dispatch::Duration(0.2),
                                               [&, left] { step(left - 1); });
        });
    };
    // step(3) dismisses b, then a, then the root. The root presents nothing, yet its completion
    // still comes, so step(0) appends the final null.
    step(3);
    driver.runFor(1.0);
    // b, then a, then the root itself (nothing to dismiss, completion still comes).
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], b);
    EXPECT_EQ(seen[1], a);
    EXPECT_EQ(seen[2], root);
    EXPECT_EQ(seen[3], nullptr);
}

TEST_F(PresentationTest, PresentIsRefusedWhileAlreadyPresentingOrOffScreen) {
    auto a = make("a");
    auto b = make("b");
    root->present(a, false);
    int calls = 0;
    // a is already being presented, even before the driver runs, so this present is refused: its
    // completion never runs and b's view is never loaded.
    root->present(b, false, [&] { ++calls; });
    driver.runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), a);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(b->isViewLoaded());

    auto loose = make("loose");  // its view is in no window
    // loose's view is in no window, so loose cannot present, and again no completion comes.
    loose->present(b, false, [&] { ++calls; });
    driver.runUntilIdle();
    EXPECT_EQ(loose->presentedViewController(), nullptr);
    EXPECT_EQ(calls, 0);
}

TEST_F(PresentationTest, NonFullScreenStylesLeaveThePresenterShowing) {
    auto sheet = make("sheet");
    // overFullScreen leaves the presenter showing: the root gets no disappearance callbacks and
    // stays in the window.
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::overFullScreen);
    root->present(sheet, true);
    driver.runUntilIdle();
    EXPECT_EQ(log, (Log{"sheet.load", "sheet.willAppear", "sheet.didAppear"}));
    EXPECT_EQ(root->view()->superview(), window);
}

TEST_F(PresentationTest, ChildrenFollowTheirParentsAppearanceAndPresentThroughIt) {
    auto child = make("child");
    // The containment steps come in this order: add the child, put its view in the parent's view,
    // then call didMoveToParent.
    root->addChild(child);
    root->view()->addSubview(child->view());
    child->didMoveToParent(root);
    log.clear();

    auto a = make("a");
    // A child's present is passed up to its parent, so the root, not the child, becomes the
    // presenting controller.
    child->present(a, false);
    EXPECT_EQ(root->presentedViewController(), a);
    EXPECT_EQ(a->presentingViewController(), root);
    driver.runUntilIdle();
    // Each visibility event reaches the parent before its child, and both disappear around the
    // presented controller's callbacks.
    EXPECT_EQ(log, (Log{"root.willDisappear", "child.willDisappear", "a.load", "a.willAppear",
                        "a.didAppear", "root.didDisappear", "child.didDisappear"}));
    log.clear();
    a->dismiss(false);
    driver.runUntilIdle();
    EXPECT_EQ(log, (Log{"a.willDisappear", "root.willAppear", "child.willAppear", "a.didDisappear",
                        "root.didAppear", "child.didAppear"}));
}

// A screen that, while loading, asks the main queue to read the size its layout gives a
// subview (as a screen sizing a camera preview to its host view does).
class MeasuringController : public ui::ViewController {
  public:
    MeasuringController() { setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen); }
    // Pins content 10 points in from the left and right and 20 points in from the top and bottom,
    // then queues a read of content's bounds. The read is correct only if layout has run before
    // that queued block does.
    void viewDidLoad() override {
        content = std::make_shared<ui::View>();
        content->setTranslatesAutoresizingMaskIntoConstraints(false);
        view()->addSubview(content);
        ui::LayoutConstraint::activate({
            content->leftAnchor().constraint(view()->leftAnchor(), 10),
            content->rightAnchor().constraint(view()->rightAnchor(), -10),
            content->topAnchor().constraint(view()->topAnchor(), 20),
            content->bottomAnchor().constraint(view()->bottomAnchor(), -20),
        });
        // Capturing this is sound only while the controller lives until the block runs; the test
        // keeps screen until after runUntilIdle.
        dispatch::Queue::main().async([this] { measured = content->bounds(); });
    }
    std::shared_ptr<ui::View> content;
    std::optional<tolvarenzo::platform::graphics::Rect> measured;
};

// Layout asked for by a change is done before main-queue work queued in the same turn runs,
// so that work reads the laid-out sizes, not the zero ones of a view not yet laid out.
TEST_F(PresentationTest, WorkQueuedWhileLoadingReadsTheLaidOutSizes) {
    // The true pass queues a layout before presenting, so both cases are checked: layout requested
    // by the present itself, and layout already waiting.
    for (const bool pendingLayout : {false, true}) {
        if (pendingLayout)
            window->setNeedsLayout();  // a layout pass already waits on the main queue
        auto screen = std::make_shared<MeasuringController>();
        root->present(screen, true);
        driver.runUntilIdle();
        ASSERT_TRUE(screen->measured) << pendingLayout;
        // Bounds have origin zero, so the expected value is the window's bounds shrunk by 10 on
        // each side and 20 at top and bottom, with only its size kept.
        const auto expected = window->bounds().insetBy(10, 20);
        EXPECT_EQ(*screen->measured,
                  (tolvarenzo::platform::graphics::Rect{0, 0, expected.width(), expected.height()}))
            << pendingLayout;
        // Dismissing returns the root to presenting nothing; otherwise the second pass's present
        // would be refused.
        root->dismiss(false);
        driver.runUntilIdle();
    }
}

}  // namespace
