#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "capture/extensions/BlurEffect.h"
#include "capture/extensions/RotatedImage.h"
#include "capture/extensions/TopMostViewController.h"
#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/NavigationController.h"
#include "tolvarenzo/platform/ui/VisualEffectView.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace ui = tolvarenzo::platform::ui;
namespace dispatch = tolvarenzo::platform::dispatch;
using tolvarenzo::topMostViewController;

namespace {

class TopMostTest : public ::testing::Test {
  protected:
    // Windows left over from another test could otherwise be key.
    void SetUp() override { ui::Application::shared().reset(); }
    void TearDown() override {
        driver.runUntilIdle();
        ui::Application::shared().reset();
    }
    // Every controller in these tests, whether root, presented or pushed, is made with full-screen
    // modal style.
    std::shared_ptr<ui::ViewController> fullScreen() {
        auto vc = std::make_shared<ui::ViewController>();
        vc->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
        return vc;
    }

    dispatch::ClockScope clock{std::make_shared<dispatch::ManualClock>()};
    ui::Driver driver;
};

TEST_F(TopMostTest, NothingWithoutKeyWindowOrRoot) {
    EXPECT_EQ(topMostViewController(), nullptr);
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    // A key window with no root yields nothing.
    EXPECT_EQ(topMostViewController(), nullptr);  // key window without a root
    // A window with a root that is not key does not count.
    auto other = std::make_shared<ui::Window>();
    other->setRootViewController(fullScreen());
    ui::Application::shared().addWindow(other);
    // The other window has a root but was only added, never made key, so it is ignored.
    EXPECT_EQ(topMostViewController(), nullptr);
}

TEST_F(TopMostTest, FollowsThePresentedChainOfTheKeyWindowOnly) {
    auto first = std::make_shared<ui::Window>();
    auto firstRoot = fullScreen();
    first->setRootViewController(firstRoot);
    auto second = std::make_shared<ui::Window>();
    auto root = fullScreen();
    second->setRootViewController(root);
    ui::Application::shared().addWindow(first);
    // The second window becomes key after the first was added, so its root, not firstRoot, is the
    // start of the walk.
    second->makeKeyAndVisible();
    ASSERT_EQ(ui::Application::shared().windows().size(), 2u);
    EXPECT_EQ(topMostViewController(), root);

    auto a = fullScreen();
    auto b = fullScreen();
    root->present(a, true);
    a->present(b, true);
    // Animated presentations register before the driver runs, so the walk already ends at b.
    EXPECT_EQ(topMostViewController(), b);  // presentation counts at once, before its completion
    driver.runUntilIdle();
    EXPECT_EQ(topMostViewController(), b);
    // Dismissing b without animation moves the end of the chain back to a at once.
    b->dismiss(false);
    EXPECT_EQ(topMostViewController(), a);
}

TEST_F(TopMostTest, NavigationAndChildrenAreNotLookedInto) {
    auto window = std::make_shared<ui::Window>();
    auto nav = std::make_shared<ui::NavigationController>();
    auto first = fullScreen();
    auto pushed = fullScreen();
    nav->setViewControllers({first}, false);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(pushed, false);
    auto child = fullScreen();
    pushed->addChild(child);
    // The walk neither descends the navigation stack to `pushed` nor its child; only presentation
    // is followed.
    EXPECT_EQ(topMostViewController(), nav);
}

TEST(BlurEffectTest, EachCallAddsAnOverlayInFrontAtTheCurrentBounds) {
    // The frame's origin (10, 20) does not carry over: each blur is placed at the bounds origin
    // (0, 0).
    auto view = std::make_shared<ui::View>(ui::Rect{10, 20, 200, 100});
    auto existing = std::make_shared<ui::View>(ui::Rect{0, 0, 10, 10});
    view->addSubview(existing);
    tolvarenzo::addBlurEffect(*view, ui::BlurEffectStyle::dark);
    // The frame is resized between the two calls, so each blur shows the size at its own call.
    view->setFrame({10, 20, 300, 150});
    tolvarenzo::addBlurEffect(*view, ui::BlurEffectStyle::dark);

    const auto& subs = view->subviews();
    // The original subview keeps index 0, and each blur is appended after it in call order.
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(subs[0], existing);
    auto firstBlur = std::dynamic_pointer_cast<ui::VisualEffectView>(subs[1]);
    auto secondBlur = std::dynamic_pointer_cast<ui::VisualEffectView>(subs[2]);
    ASSERT_TRUE(firstBlur && secondBlur);
    EXPECT_EQ(firstBlur->effect()->style, ui::BlurEffectStyle::dark);
    // Pins the style's raw value, 2 for dark.
    EXPECT_EQ(ui::rawValue(firstBlur->effect()->style), 2);
    // Bounds at the time of each call; no constraints follow the view afterwards.
    EXPECT_EQ(firstBlur->frame(), (ui::Rect{0, 0, 200, 100}));
    // The first blur stays 200x100 after the resize, since nothing ties it to the view.
    EXPECT_EQ(secondBlur->frame(), (ui::Rect{0, 0, 300, 150}));
    EXPECT_TRUE(secondBlur->constraints().empty());
}

ui::Image solid(int w, int h, double scale) {
    ui::Bitmap bmp = ui::Bitmap::make(w, h);
    // The bitmap exposes its pixels read-only; this fresh one is filled in place before being
    // wrapped in an Image.
    auto* px = const_cast<std::uint8_t*>(bmp.pixels.get());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Rows are stride bytes apart and each pixel is 4 bytes, with channel order read by
            // the test as blue, green, red, alpha.
            std::uint8_t* p = px + y * bmp.stride + x * 4;
            // Left half blue, right half red, so turns can be told apart.
            p[0] = x < w / 2 ? 255 : 0;
            p[1] = 0;
            p[2] = x < w / 2 ? 0 : 255;
            p[3] = 255;
        }
    }
    return ui::Image::withBitmap(std::move(bmp), scale);
}

// Each expected size is the floored rotated bounding box in points. A 45° turn of 100x100 gives
// about 141.42, floored to 141. At scale 2, 200x120 pixels is 100x60 points, which turns to
// 60x100, and the scale stays 2. A float π turn keeps 100x60.
TEST(RotatedImageTest, SizesFollowTheFlooredBoundingBox) {
    struct Case {
        int w, h;
        double scale;
        float radians;
        double expectedW, expectedH;
    } cases[] = {
        {1000, 600, 1, 1.5707963f, 600, 1000},  // float quarter turn: 600.00008 x 1000.00005
        {100, 60, 1, 0.0f, 100, 60},
        {200, 120, 2, 1.5707963f, 60, 100},  // points, at the image's own scale
        {100, 100, 1, 0.7853982f, 141, 141},
        {100, 60, 1, 3.1415927f, 100, 60},
    };
    for (const auto& c : cases) {
        auto turned = tolvarenzo::rotated(solid(c.w, c.h, c.scale), c.radians);
        ASSERT_TRUE(turned) << c.w << "x" << c.h << " by " << c.radians;
        EXPECT_DOUBLE_EQ(turned->size().width, c.expectedW) << c.radians;
        EXPECT_DOUBLE_EQ(turned->size().height, c.expectedH) << c.radians;
        EXPECT_DOUBLE_EQ(turned->scale(), c.scale);
    }
}

TEST(RotatedImageTest, AQuarterTurnIsClockwiseAndZeroSizesGiveNothing) {
    // A 40x20 image turned a quarter becomes 20 wide and 40 tall in pixels.
    auto turned = tolvarenzo::rotated(solid(40, 20, 1), 1.5707963f);
    ASSERT_TRUE(turned);
    const auto& bmp = turned->normalized().bitmap();
    ASSERT_EQ(bmp.width, 20);
    ASSERT_EQ(bmp.height, 40);
    // Clockwise on screen: the left (blue) half ends up at the top.
    EXPECT_GT(bmp.pixel(10, 5)[0], 200);
    // The right (red) half ends up at the bottom: channel 2 is high at row 35.
    EXPECT_GT(bmp.pixel(10, 35)[2], 200);

    EXPECT_FALSE(tolvarenzo::rotated(solid(1, 1, 2), 0.0f));  // half a point rounds down to zero
}

}  // namespace
