// The native window of the ui module on a virtual X server: what it shows, how it lays out
// after a resize and at scale 2, how a real pointer reaches the views, when it draws, and
// what closing it does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/graphics/LayerRenderer.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Button.h"
#include "tolvarenzo/platform/ui/Label.h"
#include "tolvarenzo/platform/ui/LayoutConstraint.h"
#include "tolvarenzo/platform/ui/NativeScreen.h"
#include "tolvarenzo/platform/ui/Screen.h"
#include "tolvarenzo/platform/ui/Snapshot.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/platform/ui/Window.h"
#include "window/VirtualDisplay.h"
#include "window/X11Client.h"

namespace {

using namespace tolvarenzo::testing;
namespace ui = tolvarenzo::platform::ui;
namespace dispatch = tolvarenzo::platform::dispatch;
namespace graphics = tolvarenzo::platform::graphics;
namespace fs = std::filesystem;

// A screen laid out by constraints: a title along the top, a button held to the bottom
// right corner of the safe area, a block filling the middle.
class SampleController : public ui::ViewController {
  public:
    void viewDidLoad() override {
        auto root = view();
        root->setBackgroundColor(graphics::Color::rgba(0.07, 0.08, 0.09));
        title = std::make_shared<ui::Label>();
        title->setText("Window");
        title->setTextColor(graphics::Color::white());
        button = std::make_shared<ui::Button>();
        button->setTitle("Go", ui::ControlState::normal);
        button->setBackgroundColor(graphics::Color::rgba(0.27, 0.76, 0.69));
        button->addTarget([this](ui::Control&) { ++presses; }, ui::ControlEvents::touchUpInside);
        block = std::make_shared<ui::View>();
        block->setBackgroundColor(graphics::Color::rgba(0.9, 0.3, 0.2));
        for (auto v : {std::static_pointer_cast<ui::View>(title),
                       std::static_pointer_cast<ui::View>(button), block}) {
            v->setTranslatesAutoresizingMaskIntoConstraints(false);
            root->addSubview(v);
        }
        auto safe = root->safeAreaLayoutGuide();
        ui::LayoutConstraint::activate({
            title->topAnchor().constraint(safe.topAnchor(), 16),
            title->leadingAnchor().constraint(root->leadingAnchor(), 16),
            button->trailingAnchor().constraint(root->trailingAnchor(), -16),
            safe.bottomAnchor().constraint(button->bottomAnchor(), 16),
            button->widthAnchor().constraintEqualToConstant(100),
            button->heightAnchor().constraintEqualToConstant(48),
            block->leadingAnchor().constraint(root->leadingAnchor(), 24),
            block->trailingAnchor().constraint(root->trailingAnchor(), -24),
            block->topAnchor().constraint(safe.topAnchor(), 60),
            safe.bottomAnchor().constraint(block->bottomAnchor(), 90),
        });
    }

    std::shared_ptr<ui::Label> title;
    std::shared_ptr<ui::Button> button;
    std::shared_ptr<ui::View> block;
    int presses = 0;
};

// A modal screen that leaves by itself on the escape gesture, as the kit's camera and
// liveness screens do with their close buttons.
class LeavingController : public ui::ViewController {
  public:
    bool accessibilityPerformEscape() override {
        ++escapes;
        dismiss(false);
        return true;
    }
    int escapes = 0;
};

class NativeScreenTest : public ::testing::Test {
  protected:
    // One server for the whole program: the window system library stays connected to the
    // display it first opened.
    static VirtualDisplay& server() {
        static VirtualDisplay display;
        return display;
    }

    void SetUp() override {
        xvfb = &server();
        if (!xvfb->ok())
            GTEST_SKIP() << "no virtual X server: " << xvfb->error();
        // The display system's own setting, read by the window system library.
        setenv("DISPLAY", xvfb->display().c_str(), 1);
        dir = fs::temp_directory_path() /
              ("tolvarenzo-screen-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        ui::Application::shared().reset();
        ui::Screen::main().setScale(1);
        ui::Screen::main().setBounds({0, 0, 390, 844});
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Opens the window and shows the sample screen in it.
    void show(ui::ScreenOptions options) {
        auto error = ui::Application::shared().useScreen(options);
        ASSERT_FALSE(error) << *error;
        screen = ui::Application::shared().screen();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        // Shown once the window is mapped, the server's answers to that are read, and
        // nothing waits to be drawn.
        ASSERT_TRUE(runUntil([&] { return screen->framesShown() >= 1 && mapped(); }))
            << screen->framesShown() << " " << mapped();
        sync();
        dispatch::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(runUntil([&] { return !screen->isDrawingPending(); }));
    }

    void sync() { syncDisplay(xvfb->display()); }

    bool runUntil(const std::function<bool()>& done) {
        return dispatch::RunLoop::main().runUntil(done, dispatch::Duration(20));
    }

    bool mapped() { return isViewable(xvfb->display(), screen->nativeWindowId()); }

    std::string windowId() const { return std::to_string(screen->nativeWindowId()); }

    // The window as the X server shows it.
    cv::Mat screenshot() {
        // The server draws asynchronously from the client: the window is read once the
        // drawing requests made so far have reached it.
        sync();
        const auto file = (dir / "shot.png").string();
        if (runOn(xvfb->display(), {"import", "-window", windowId(), file}) != 0)
            return {};
        return cv::imread(file, cv::IMREAD_COLOR);
    }

    cv::Mat headless(double scale) {
        const auto file = (dir / "snapshot.png").string();
        if (!ui::writeSnapshot(*window, file, scale))
            return {};
        return cv::imread(file, cv::IMREAD_COLOR);
    }

    VirtualDisplay* xvfb = nullptr;
    fs::path dir;
    std::shared_ptr<ui::NativeScreen> screen;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<SampleController> controller = std::make_shared<SampleController>();
};

double meanDifference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    const cv::Scalar m = cv::mean(diff);
    return (m[0] + m[1] + m[2]) / 3;
}

cv::Vec3b pixelAt(const cv::Mat& image, graphics::Point point, double scale) {
    return image.at<cv::Vec3b>(static_cast<int>(point.y * scale),
                               static_cast<int>(point.x * scale));
}

struct ScaleCase {
    const char* name;
    double scale;
};

class NativeScreenScale : public NativeScreenTest,
                          public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(NativeScreenScale, ShowsWhatTheHeadlessSnapshotHoldsAndLaysOutAgainAfterAResize) {
    const double scale = GetParam().scale;
    show({.width = 320, .height = 480, .scale = scale});
    EXPECT_DOUBLE_EQ(ui::Screen::main().scale(), scale);
    EXPECT_EQ(screen->pixelWidth(), static_cast<int>(320 * scale));

    cv::Mat shot = screenshot();
    cv::Mat snap = headless(scale);
    ASSERT_EQ(shot.size(), snap.size());
    EXPECT_LT(meanDifference(shot, snap), 1.0);

    // The person makes the window wider and shorter: laid out again, nothing cut off.
    const long shown = screen->framesShown();
    ASSERT_EQ(runOn(xvfb->display(), {"xdotool", "windowsize", windowId(),
                                      std::to_string(static_cast<int>(500 * scale)),
                                      std::to_string(static_cast<int>(400 * scale))}),
              0);
    ASSERT_TRUE(
        runUntil([&] { return window->bounds().width() == 500 && screen->framesShown() > shown; }));
    EXPECT_EQ(ui::Screen::main().bounds(), (graphics::Rect{0, 0, 500, 400}));
    window->layoutIfNeeded();
    const auto button = controller->button->convertTo(controller->button->bounds(), nullptr);
    EXPECT_EQ(button, (graphics::Rect{500 - 16 - 100, 400 - 16 - 48, 100, 48}));
    const auto block = controller->block->convertTo(controller->block->bounds(), nullptr);
    EXPECT_EQ(block.width(), 500 - 48);

    shot = screenshot();
    ASSERT_EQ(shot.cols, static_cast<int>(500 * scale));
    ASSERT_EQ(shot.rows, static_cast<int>(400 * scale));
    // The button's colour where the new layout puts it, the block's beside it.
    const cv::Vec3b buttonPixel = pixelAt(shot, {button.midX(), button.maxY() - 3}, scale);
    EXPECT_NEAR(buttonPixel[1], 0.76 * 255, 3);
    EXPECT_NEAR(buttonPixel[2], 0.27 * 255, 3);
    const cv::Vec3b blockPixel = pixelAt(shot, {block.maxX() - 4, block.midY()}, scale);
    EXPECT_NEAR(blockPixel[2], 0.9 * 255, 3);
    EXPECT_LT(meanDifference(shot, headless(scale)), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Scales, NativeScreenScale,
                         ::testing::Values(ScaleCase{"one", 1}, ScaleCase{"two", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NativeScreenTest, ARealPointerClickIsATapOnTheViewUnderIt) {
    show({.width = 320, .height = 480, .scale = 2});
    window->layoutIfNeeded();
    const auto button = controller->button->convertTo(controller->button->bounds(), nullptr);
    const auto block = controller->block->convertTo(controller->block->bounds(), nullptr);
    // Beside the button first: nothing pressed; then on it, in window pixels.
    ASSERT_EQ(
        runOn(xvfb->display(), {"xdotool", "mousemove", "--window", windowId(),
                                std::to_string(static_cast<int>(block.midX() * 2)),
                                std::to_string(static_cast<int>(block.midY() * 2)), "click", "1"}),
        0);
    ASSERT_EQ(
        runOn(xvfb->display(), {"xdotool", "mousemove", "--window", windowId(),
                                std::to_string(static_cast<int>(button.midX() * 2)),
                                std::to_string(static_cast<int>(button.midY() * 2)), "click", "1"}),
        0);
    ASSERT_TRUE(runUntil([&] { return controller->presses > 0; }));
    EXPECT_EQ(controller->presses, 1);
}

TEST_F(NativeScreenTest, DrawsAfterAChangeOnlyAndNeverForWorkThatChangesNothing) {
    show({.width = 320, .height = 480, .scale = 1});
    const long shown = screen->framesShown();
    int ran = 0;
    for (int i = 0; i < 20; ++i) dispatch::Queue::main().async([&] { ++ran; });
    ASSERT_TRUE(runUntil([&] { return ran == 20; }));
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(screen->framesShown(), shown);

    // One change, then work after it: drawn once, and the window shows the change.
    dispatch::Queue::main().async(
        [&] { controller->block->setBackgroundColor(graphics::Color::rgba(0.1, 0.2, 0.9)); });
    ASSERT_TRUE(runUntil([&] { return screen->framesShown() > shown; }));
    for (int i = 0; i < 20; ++i) dispatch::Queue::main().async([&] { ++ran; });
    ASSERT_TRUE(runUntil([&] { return ran == 40; }));
    EXPECT_EQ(screen->framesShown(), shown + 1);
    window->layoutIfNeeded();
    const auto block = controller->block->convertTo(controller->block->bounds(), nullptr);
    const cv::Mat shot = screenshot();
    const cv::Vec3b pixel = pixelAt(shot, {block.midX(), block.midY()}, 1);
    EXPECT_NEAR(pixel[0], 0.9 * 255, 3);
    EXPECT_NEAR(pixel[2], 0.1 * 255, 3);
}

struct CloseCase {
    const char* name;
    bool leavesByItself;
};

class NativeScreenClose : public NativeScreenTest,
                          public ::testing::WithParamInterface<CloseCase> {};

TEST_P(NativeScreenClose, TakesTheModalScreensDownThenTellsTheHost) {
    show({.width = 320, .height = 480, .scale = 1});
    std::shared_ptr<ui::ViewController> modal = GetParam().leavesByItself
                                                    ? std::make_shared<LeavingController>()
                                                    : std::make_shared<ui::ViewController>();
    auto over = std::make_shared<ui::ViewController>();  // one more above, without a way out
    bool presented = false;
    controller->present(modal, false,
                        [&] { modal->present(over, false, [&] { presented = true; }); });
    ASSERT_TRUE(runUntil([&] { return presented; }));

    int reports = 0;
    bool modalGoneFirst = false;
    ui::Application::shared().setScreenClosedHandler([&] {
        ++reports;
        // Everything above the screen that leaves by itself is gone already; without one,
        // everything above the root.
        modalGoneFirst = GetParam().leavesByItself ? !modal->presentedViewController()
                                                   : !controller->presentedViewController();
    });
    ASSERT_TRUE(sendWindowClose(xvfb->display(), screen->nativeWindowId()));

    ASSERT_TRUE(runUntil([&] { return reports > 0 && !controller->presentedViewController(); }));
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(modalGoneFirst);
    if (auto leaving = std::dynamic_pointer_cast<LeavingController>(modal)) {
        EXPECT_EQ(leaving->escapes, 1);
    }
    EXPECT_TRUE(controller->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Modal, NativeScreenClose,
                         ::testing::Values(CloseCase{"leavesByItself", true},
                                           CloseCase{"isDismissed", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
