/*
 * Tests how synthetic touches are routed: through hit-testing, gesture recognisers, controls and
 * the responder chain. The fixture puts a 300×300 surface at (20, 100) inside the root
 * controller's view, then settles the window with the driver. A manual clock means long-press
 * timing moves on only when driver.runFor runs it. TouchedController records where each
 * touchesBegan lands, so a test can tell whether a touch went past the recognisers to the
 * controller.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Button.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/GestureRecognizer.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace ui = tolvarenzo::platform::ui;
namespace dispatch = tolvarenzo::platform::dispatch;

namespace {

using States = std::vector<ui::GestureRecognizerState>;
using S = ui::GestureRecognizerState;

// Records where touches reach the controller.
class TouchedController : public ui::ViewController {
  public:
    // Converts the first touch into the controller's view space. It relies on at least one touch
    // being passed.
    void touchesBegan(const ui::Touches& touches, const ui::Event*) override {
        began.push_back(touches.front()->location(view().get()));
    }
    std::vector<ui::Point> began;
};

class TouchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::Application::shared().reset();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        // The surface's origin of (20, 100) is what turns window points into surface points in the
        // assertions below.
        surface = std::make_shared<ui::View>(ui::Rect{20, 100, 300, 300});
        controller->view()->addSubview(surface);
        driver.runUntilIdle();
    }
    void TearDown() override { ui::Application::shared().reset(); }

    // Attaches a long-press recogniser to the surface. Its callback records every state it reports
    // and, if asked, the location in surface space. `seen` is captured by reference, so it must
    // outlive the recogniser's use.
    std::shared_ptr<ui::LongPressGestureRecognizer> longPress(
        double minimum, States& seen, std::vector<ui::Point>* where = nullptr) {
        auto g = std::make_shared<ui::LongPressGestureRecognizer>(
            [&seen, where, this](ui::GestureRecognizer& r) {
                seen.push_back(r.state());
                if (where)
                    where->push_back(r.location(surface.get()));
            });
        // Compared against time that driver.runFor moves on the manual clock.
        g->setMinimumPressDuration(minimum);
        surface->addGestureRecognizer(g);
        return g;
    }

    dispatch::ClockScope clock{std::make_shared<dispatch::ManualClock>()};
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<TouchedController> controller = std::make_shared<TouchedController>();
    std::shared_ptr<ui::View> surface;
    ui::Driver driver;
};

TEST_F(TouchTest, LongPressWithoutDelayReportsADragFromTouchDown) {
    States seen;
    std::vector<ui::Point> where;
    auto g = longPress(0, seen, &where);
    // With a minimum of 0 the gesture begins at touch-down. The three points then give began, two
    // changes and ended on lift, four callbacks in all.
    driver.drag({{50, 150}, {60, 160}, {70, 170}}, 0.05);
    EXPECT_EQ(seen, (States{S::began, S::changed, S::changed, S::ended}));
    ASSERT_EQ(where.size(), 4u);
    // Worked number: the window point (50, 150) minus the surface origin (20, 100) gives (30, 50).
    EXPECT_EQ(where.front(), (ui::Point{30, 50}));  // in the surface's own space
    EXPECT_EQ(where.back(), (ui::Point{50, 70}));
    // The recogniser took the touch: the controller under it never saw it.
    EXPECT_TRUE(controller->began.empty());

    // The next touch starts over from possible; a cancelled touch cancels the gesture.
    seen.clear();
    driver.touchDown({50, 150});
    driver.touchMove({55, 150});
    // The recogniser's last state was `ended` from the drag, yet this touch reports began again;
    // only then does the cancel arrive.
    driver.touchCancel();
    EXPECT_EQ(seen, (States{S::began, S::changed, S::cancelled}));
    EXPECT_EQ(g->state(), S::cancelled);
}

TEST_F(TouchTest, LongPressWithDelayWaitsOnTheClock) {
    struct Case {
        double hold;
        double moveBy;
        States expected;
        S finalState;
    } cases[] = {
        {0.6, 0, {S::began, S::ended}, S::ended},
        {0.3, 0, {}, S::failed},   // lifted too early
        {0.6, 30, {}, S::failed},  // moved too far before it began
    };
    for (const auto& c : cases) {
        States seen;
        auto g = longPress(0.5, seen);
        driver.touchDown({100, 200});
        if (c.moveBy > 0)
            driver.touchMove({100 + c.moveBy, 200});
        driver.runFor(c.hold);
        driver.touchUp({100 + c.moveBy, 200});
        // Runs the clock past any timer that touch-down set, to show that a lifted or failed press
        // stays as it is.
        driver.runFor(1.0);  // a stale timer must not begin it afterwards
        EXPECT_EQ(seen, c.expected) << "hold " << c.hold << " move " << c.moveBy;
        EXPECT_EQ(g->state(), c.finalState);
        // Removing it keeps the next case's recogniser alone on the surface.
        surface->removeGestureRecognizer(g.get());
    }
    // Until a recogniser begins, the view under it sees the touch too; without recognisers
    // the touch reaches the controller through the responder chain.
    EXPECT_EQ(controller->began.size(), 3u);
    controller->began.clear();
    driver.tap(ui::Point{100, 200});
    // The point comes back unchanged, so the controller's view shares the window's coordinates.
    EXPECT_EQ(controller->began, (std::vector<ui::Point>{{100, 200}}));
}

TEST_F(TouchTest, TapsReachControlsAndTapRecognisers) {
    auto button = std::make_shared<ui::Button>(ui::Rect{10, 10, 80, 40});
    surface->addSubview(button);
    std::vector<std::string> events;
    button->addTarget(
        [&](ui::Control& sender) { events.push_back(sender.isHighlighted() ? "down*" : "down"); },
        ui::ControlEvents::touchDown);
    button->addTarget([&](ui::Control&) { events.push_back("up"); },
                      ui::ControlEvents::touchUpInside);
    int taps = 0;
    surface->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer& g) {
            EXPECT_EQ(g.state(), S::ended);
            ++taps;
        }));

    // A button keeps its taps from the recogniser of the view around it.
    EXPECT_TRUE(driver.tap(*button));
    EXPECT_EQ(events, (std::vector<std::string>{"down*", "up"}));
    EXPECT_FALSE(button->isHighlighted());
    // The tap went to the button, so the surface's tap recogniser never fired.
    EXPECT_EQ(taps, 0);

    // Elsewhere on the surface the tap recognises; a drag does not.
    driver.tap(ui::Point{200, 300});
    EXPECT_EQ(taps, 1);
    // A drag of 60 points is not a tap, so the count stays at 1.
    driver.drag({{200, 300}, {260, 300}}, 0.01);
    EXPECT_EQ(taps, 1);

    // Disabled, hidden or covered, the button gets nothing.
    events.clear();
    button->setEnabled(false);
    driver.tap(*button);
    EXPECT_TRUE(events.empty());
    button->setEnabled(true);
    // Added last, so it sits on top of the whole surface, and the hit at the button's centre lands
    // on it instead.
    auto cover = std::make_shared<ui::View>(ui::Rect{0, 0, 300, 300});
    surface->addSubview(cover);
    EXPECT_FALSE(driver.tap(*button));
    surface->bringSubviewToFront(button.get());
    EXPECT_TRUE(driver.tap(*button));
    surface->sendSubviewToBack(button.get());
    // sendSubviewToBack puts the button first in subviews, which is the backmost place, under the
    // cover again.
    EXPECT_EQ(surface->subviews().front(), button);
    EXPECT_FALSE(driver.tap(*button));
}

TEST_F(TouchTest, DraggingOffAButtonSendsTouchUpOutside) {
    auto button = std::make_shared<ui::Button>(ui::Rect{10, 10, 80, 40});
    surface->addSubview(button);
    std::vector<std::string> events;
    button->addTarget([&](ui::Control&) { events.push_back("inside"); },
                      ui::ControlEvents::touchUpInside);
    button->addTarget([&](ui::Control&) { events.push_back("outside"); },
                      ui::ControlEvents::touchUpOutside);
    // The drag runs from surface point (50, 30), on the button, to (50, 290), below it. Lifting
    // off the button sends only touchUpOutside.
    driver.drag({{70, 130}, {70, 390}}, 0.01);
    EXPECT_EQ(events, (std::vector<std::string>{"outside"}));
}

TEST(TouchThreadDeathTest, TouchFromAnotherThreadStopsTheProcess) {
    // The threadsafe style runs the death test in a fresh run of the test binary, so the extra
    // thread cannot disturb the parent process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto window = std::make_shared<ui::Window>();
            ui::Driver driver(window);
            std::thread([&] { driver.touchDown({10, 10}); }).join();
        },
        "off the main thread");
}

}  // namespace
