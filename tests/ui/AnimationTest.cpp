/*
 * Checks view animations against a manual clock. The model value changes as soon as animate
 * returns, while the layer's presentation value and the completion block follow the clock as the
 * Driver advances it. The fixture puts a ManualClock in scope for each test and resets the shared
 * Application before and after. TearDown drains the driver first, so pending completions run
 * before that reset.
 */
#include <gtest/gtest.h>

#include <memory>

#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/Snapshot.h"
#include "tolvarenzo/platform/ui/View.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace ui = tolvarenzo::platform::ui;
namespace dispatch = tolvarenzo::platform::dispatch;

namespace {

class AnimationTest : public ::testing::Test {
  protected:
    void SetUp() override { ui::Application::shared().reset(); }
    void TearDown() override {
        driver.runUntilIdle();
        ui::Application::shared().reset();
    }
    std::shared_ptr<dispatch::ManualClock> clock = std::make_shared<dispatch::ManualClock>();
    // Declared after clock so the scope is built from an already made clock; members are destroyed
    // in reverse order, so the scope goes before the clock.
    dispatch::ClockScope scope{clock};
    ui::Driver driver;
};

TEST_F(AnimationTest, FadeCompletesAfterDelayAndDurationOnTheClock) {
    // The focus square's fade: 0.3 s after a 1 s delay, then removed.
    auto parent = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 100});
    auto square = std::make_shared<ui::View>(ui::Rect{10, 10, 20, 20});
    parent->addSubview(square);
    int completions = 0;
    ui::View::animate(
        0.3, 1.0, ui::AnimationOptions::none, [&] { square->setAlpha(0); },
        [&](bool finished) {
            EXPECT_TRUE(finished);
            ++completions;
            square->removeFromSuperview();
        });
    // The model value holds at once; what shows still moves on the clock.
    EXPECT_EQ(square->alpha(), 0);
    // Offsets are taken from the moment animate returns. At 0.5 s the delay still holds the
    // opacity at 1, at 1.15 s the 0.3 s linear fade is half done, giving 0.5, and at 1.3 s it has
    // ended at 0.
    const auto start = dispatch::now();
    auto shown = [&](double t) {
        return square->layer()->presentationOpacity(start +
                                                    dispatch::toNanoseconds(dispatch::Duration(t)));
    };
    EXPECT_DOUBLE_EQ(shown(0.5), 1.0);
    EXPECT_DOUBLE_EQ(shown(1.15), 0.5);
    EXPECT_DOUBLE_EQ(shown(1.3), 0.0);

    // 1.29 s is just short of the 1.3 s of delay plus duration, so the completion has not run; the
    // next 0.01 s reaches the end and the completion removes the square.
    driver.runFor(1.29);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(square->superview(), parent);
    driver.runFor(0.01);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(square->superview(), nullptr);
}

TEST_F(AnimationTest, FrameAnimationShowsInBetweenFramesInSnapshots) {
    // The focus square shrinking from 200 to 80 points around its centre, ease out.
    auto canvas = std::make_shared<ui::View>(ui::Rect{0, 0, 300, 300});
    canvas->setBackgroundColor(ui::Color::white());
    auto square = std::make_shared<ui::View>(ui::Rect{50, 50, 200, 200});
    square->setBackgroundColor(ui::Color::black());
    canvas->addSubview(square);
    bool done = false;
    ui::View::animate(
        0.2, 0, ui::AnimationOptions::curveEaseOut,
        [&] {
            square->setFrame({110, 110, 80, 80});
        },
        [&](bool) { done = true; });
    EXPECT_EQ(square->frame(), (ui::Rect{110, 110, 80, 80}));

    // Renders the canvas at the current clock time and treats a first channel below 128 as covered
    // by the black square.
    auto darkAt = [&](int x, int y) {
        auto image = ui::snapshot(*canvas);
        return image && image->bitmap().pixel(x, y)[0] < 128;
    };
    EXPECT_TRUE(darkAt(60, 60));  // still large at the start
    driver.runFor(0.1);
    EXPECT_FALSE(done);
    EXPECT_FALSE(darkAt(60, 60));
    EXPECT_TRUE(darkAt(100, 100));  // ease out: past the half-way size already
    driver.runFor(0.1);
    EXPECT_TRUE(done);
    // At the end the square spans 110 to 190, so (100, 100) is white paper again and (150, 150)
    // stays inside it.
    EXPECT_FALSE(darkAt(100, 100));
    EXPECT_TRUE(darkAt(150, 150));
}

}  // namespace
