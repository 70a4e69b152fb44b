#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ScannerFixture.h"
#include "scanning/CaptureSessionManager.h"
#include "scanning/EditScanViewController.h"
#include "scanning/QuadrilateralView.h"
#include "scanning/ReviewViewController.h"
#include "scanning/ShutterButton.h"
#include "scanning/SymbolImage.h"
#include "tolvarenzo/platform/camera/SyntheticDocumentScene.h"
#include "tolvarenzo/platform/ui/ActivityIndicatorView.h"
#include "tolvarenzo/platform/ui/BarButtonItem.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/Snapshot.h"
#include "tolvarenzo/scanning/ImageScannerControllerError.h"
#include "tolvarenzo/scanning/ScannerViewController.h"

namespace tolvarenzo::testing {
namespace {

namespace ui = platform::ui;
using platform::graphics::Color;
using platform::graphics::Point;

class ImageScannerControllerTest : public ScannerFixture {
  protected:
    void TearDown() override {
        window_.reset();
        scanner_.reset();
        ScannerFixture::TearDown();
    }

    void showScanner(std::optional<ui::Image> image = std::nullopt) {
        scanner_ = ImageScannerController::make(std::move(image), spy_);
        window_ = showInWindow(scanner_);
    }
    std::shared_ptr<ScannerViewController> cameraScreen() const {
        return std::dynamic_pointer_cast<ScannerViewController>(scanner_->topViewController());
    }
    std::shared_ptr<EditScanViewController> editor() const {
        return std::dynamic_pointer_cast<EditScanViewController>(scanner_->topViewController());
    }
    bool cameraRunning() {
        auto screen = cameraScreen();
        return screen && screen->captureSessionManager() &&
               screen->captureSessionManager()->captureSession()->isRunning();
    }
    // A photograph on its way through the pipeline: the frame it is made from.
    void pushFrame() {
        ASSERT_TRUE(source_->pushSolid(camera::MediaTime::make(frameIndex_++, 30)));
        cameraScreen()->captureSessionManager()->frameQueue()->drain();
        runIdle();
    }

    std::shared_ptr<ImageScannerController> scanner_;
    std::shared_ptr<ui::Window> window_;
    std::int64_t frameIndex_ = 0;
};

TEST_F(ImageScannerControllerTest, WithoutAnImageTheCameraScreenShowsUnderAnOpaqueBar) {
    showScanner();
    ASSERT_EQ(scanner_->viewControllers().size(), 1u);
    ASSERT_TRUE(cameraScreen());
    EXPECT_FALSE(scanner_->navigationBar().isTranslucent());
    EXPECT_EQ(scanner_->navigationBar().tintColor(), Color::label());
    EXPECT_EQ(scanner_->supportedInterfaceOrientations(), ui::InterfaceOrientationMask::portrait);
    ASSERT_TRUE(runUntil([&] { return cameraRunning(); }));

    const auto& flash = scanner_->blackFlashView();
    EXPECT_TRUE(flash->isHidden());
    EXPECT_EQ(flash->frame(), scanner_->view()->bounds());
    EXPECT_EQ(flash->backgroundColor(), Color::white(0.0, 0.5));
    EXPECT_TRUE(spy_->failures.empty());
    EXPECT_TRUE(ui::writeSnapshot(*window_, snapshotPath("scanner-camera")));
    // On screen: the preview under everything, the shutter a white disc inside a white ring at
    // the bottom centre, the bar dark over the preview.
    {
        const cv::Mat shown = onScreen(*window_);
        const auto screen = cameraScreen();
        const auto shutter =
            screen->shutterButton()->convertTo(screen->shutterButton()->bounds(), nullptr);
        const auto at = [&](double x, double y) {
            return shown.at<cv::Vec4b>(static_cast<int>(y), static_cast<int>(x));
        };
        const auto white = [](cv::Vec4b p) { return p[0] > 230 && p[1] > 230 && p[2] > 230; };
        EXPECT_NEAR(shutter.midX(), shown.cols / 2.0, 1);
        EXPECT_GT(shutter.minY(), shown.rows * 0.8);
        EXPECT_TRUE(white(at(shutter.midX(), shutter.midY())));         // the disc
        EXPECT_TRUE(white(at(shutter.midX(), shutter.minY() + 2)));     // the ring
        EXPECT_FALSE(white(at(shutter.midX(), shutter.minY() + 7.5)));  // the gap
        const auto middle = at(shown.cols / 2.0, shown.rows / 2.0);
        const auto bar = at(shown.cols / 2.0, 10);
        EXPECT_FALSE(white(middle));
        EXPECT_LT(bar[1], middle[1]);
    }

    // The name-and-bundle creation: the hidden overlay only, no screen, no delegate.
    const auto bare = ImageScannerController::makeWithNibName(std::nullopt, std::nullopt);
    EXPECT_TRUE(bare->viewControllers().empty());
    EXPECT_FALSE(bare->imageScannerDelegate());
    ASSERT_TRUE(bare->blackFlashView());
    EXPECT_EQ(bare->blackFlashView()->superview(), bare->view());
    EXPECT_TRUE(bare->blackFlashView()->isHidden());
}

// The host's picture is searched at once; the editor is the only screen when make returns
// and holds the outline in the picture's points, whatever its scale.
TEST_F(ImageScannerControllerTest, WithAnImageTheEditorOpensOnTheFoundOutlineInPoints) {
    const cv::Rect document(200, 100, 500, 400);
    struct Case {
        double scale;
        bool found;
    };
    for (const Case c : {Case{1, true}, Case{2, true}, Case{1, false}}) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << (c.found ? "" : ", none"));
        const auto image = ui::Image::withBitmap(documentPicture(1000, 800, document), c.scale);
        if (c.found) {
            detector_->enqueueObservations({observationOf(document, 1000, 800)});
        } else {
            detector_->enqueueObservations({});
        }
        scanner_ = ImageScannerController::make(image, spy_);
        ASSERT_EQ(scanner_->viewControllers().size(), 1u);
        const auto edit = editor();
        ASSERT_TRUE(edit);
        EXPECT_TRUE(edit->image().identical(image));
        const double s = c.scale;
        const Quadrilateral expected =
            c.found ? Quadrilateral{{200 / s, 100 / s},
                                    {700 / s, 100 / s},
                                    {700 / s, 500 / s},
                                    {200 / s, 500 / s}}
                    : Quadrilateral{{50, 40}, {950, 40}, {950, 760}, {50, 760}};
        const auto& q = edit->quad();
        const std::pair<Point, Point> corners[] = {{q.topLeft, expected.topLeft},
                                                   {q.topRight, expected.topRight},
                                                   {q.bottomRight, expected.bottomRight},
                                                   {q.bottomLeft, expected.bottomLeft}};
        for (const auto& [got, want] : corners) {
            EXPECT_NEAR(got.x, want.x, 1e-6);
            EXPECT_NEAR(got.y, want.y, 1e-6);
        }
        // Its cancel item shows, for it is the first screen.
        edit->loadViewIfNeeded();
        EXPECT_EQ(edit->navigationItem().leftBarButtonItem(), edit->cancelButton());
    }
}

TEST_F(ImageScannerControllerTest, TheRealDetectorFindsTheCardOfTheSyntheticScene) {
    platform::vision::RectangleDetector::setCurrent(nullptr);
    const auto frame = camera::SyntheticDocumentScene(camera::SceneSettings{}).render(0, 1280, 960);
    ASSERT_TRUE(frame.card);
    scanner_ = ImageScannerController::make(ui::Image::withBitmap(frame.bitmap), spy_);
    const auto edit = editor();
    ASSERT_TRUE(edit);
    const auto& q = edit->quad();
    const auto& c = *frame.card;
    const std::pair<Point, camera::ScenePoint> corners[] = {{q.topLeft, c.topLeft},
                                                            {q.topRight, c.topRight},
                                                            {q.bottomRight, c.bottomRight},
                                                            {q.bottomLeft, c.bottomLeft}};
    for (const auto& [got, truth] : corners) {
        EXPECT_NEAR(got.x, truth.x, 12);
        EXPECT_NEAR(got.y, truth.y, 12);
    }
}

TEST_F(ImageScannerControllerTest, UseImageActsOnlyWhileTheCameraScreenIsOnTop) {
    showScanner();
    const cv::Rect document(100, 100, 300, 200);
    const auto image = ui::Image::withBitmap(documentPicture(600, 400, document));
    detector_->enqueueObservations({observationOf(document, 600, 400)});
    scanner_->useImage(image);
    runIdle();
    ASSERT_EQ(scanner_->viewControllers().size(), 1u);
    const auto first = editor();
    ASSERT_TRUE(first);

    // On the editor, and on the review, nothing happens.
    scanner_->useImage(image);
    runIdle();
    EXPECT_EQ(editor(), first);
    ASSERT_TRUE(ui::Driver::tap(*first->nextButton()));
    runIdle();
    ASSERT_TRUE(std::dynamic_pointer_cast<ReviewViewController>(scanner_->topViewController()));
    scanner_->useImage(image);
    runIdle();
    EXPECT_EQ(scanner_->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<ReviewViewController>(scanner_->topViewController()));

    // Reset from the review: one new camera screen whose camera runs; nothing reported.
    scanner_->resetScanner();
    runIdle();
    ASSERT_EQ(scanner_->viewControllers().size(), 1u);
    ASSERT_TRUE(cameraScreen());
    EXPECT_TRUE(runUntil([&] { return cameraRunning(); }));
    EXPECT_TRUE(spy_->finished.empty());
    EXPECT_EQ(spy_->cancels, 0);
    EXPECT_TRUE(spy_->failures.empty());
}

TEST_F(ImageScannerControllerTest, TheShutterFlashesHalfBlackOnTopForFiftyMilliseconds) {
    showScanner();
    ui::Driver driver(window_);
    const auto& flash = scanner_->blackFlashView();
    scanner_->showCaptureFlash();
    EXPECT_FALSE(flash->isHidden());
    EXPECT_EQ(scanner_->view()->subviews().back(), flash);
    driver.runFor(0.04);
    EXPECT_FALSE(flash->isHidden());
    driver.runFor(0.011);
    EXPECT_TRUE(flash->isHidden());
    // A second press within the time: the overlay still ends hidden.
    scanner_->showCaptureFlash();
    driver.runFor(0.03);
    scanner_->showCaptureFlash();
    driver.runFor(0.1);
    EXPECT_TRUE(flash->isHidden());
}

TEST_F(ImageScannerControllerTest, CancelFromTheCameraAndFromAFirstEditorReachesTheHost) {
    showScanner();
    cameraScreen()->cancelImageScannerController();
    EXPECT_EQ(spy_->cancels, 1);
    scanner_ =
        ImageScannerController::make(ui::Image::withBitmap(documentPicture(60, 40, {})), spy_);
    window_ = showInWindow(scanner_);
    ASSERT_TRUE(ui::Driver::tap(*editor()->cancelButton()));
    EXPECT_EQ(spy_->cancels, 2);
    // Without a delegate nothing is reported and nothing breaks.
    scanner_->setImageScannerDelegate({});
    ASSERT_TRUE(ui::Driver::tap(*editor()->cancelButton()));
    EXPECT_EQ(spy_->cancels, 2);
}

// The title shows the shared setting, which every camera screen shares; tapping switches it.
TEST_F(ImageScannerControllerTest, TheAutoItemFollowsTheSharedAutomaticScanSetting) {
    for (const bool initially : {true, false}) {
        SCOPED_TRACE(initially);
        CaptureSession::shared().setIsAutoScanEnabled(initially);
        showScanner();
        const auto screen = cameraScreen();
        const auto title = [&] { return screen->autoScanButton()->title().value_or(""); };
        EXPECT_EQ(title(), initially ? "Auto" : "Manual");
        ASSERT_TRUE(ui::Driver::tap(*screen->autoScanButton()));
        EXPECT_EQ(CaptureSession::shared().isAutoScanEnabled(), !initially);
        EXPECT_EQ(title(), initially ? "Manual" : "Auto");
        ASSERT_TRUE(ui::Driver::tap(*screen->autoScanButton()));
        EXPECT_EQ(CaptureSession::shared().isAutoScanEnabled(), initially);
        EXPECT_EQ(title(), initially ? "Auto" : "Manual");
    }
}

TEST_F(ImageScannerControllerTest, TheTorchItemShowsTheTorchAndGoesOffWithTheScreen) {
    const auto bundle = platform::foundation::Bundle::framework();
    const auto flashImage = *symbolImage("bolt.fill", "flash", bundle);
    const auto unavailableImage = *symbolImage("bolt.slash.fill", "flashUnavailable", bundle);

    showScanner();
    auto screen = cameraScreen();
    ASSERT_TRUE(runUntil([&] { return cameraRunning(); }));
    auto item = screen->flashButton();
    EXPECT_TRUE(samePixels(*item->image(), flashImage));
    EXPECT_EQ(item->tintColor(), Color::white());
    ASSERT_TRUE(ui::Driver::tap(*item));
    EXPECT_TRUE(screen->flashEnabled());
    EXPECT_EQ(device_->torchMode(), camera::TorchMode::on);
    EXPECT_EQ(item->tintColor(), Color::yellow());

    // A photograph takes the screen away: the torch goes off with it.
    pushFrame();
    screen->captureImage();
    ASSERT_TRUE(runUntil([&] { return editor() != nullptr; }));
    EXPECT_EQ(device_->torchMode(), camera::TorchMode::off);
    EXPECT_FALSE(screen->flashEnabled());
    EXPECT_EQ(item->tintColor(), Color::white());
    EXPECT_TRUE(samePixels(*item->image(), flashImage));

    // A camera without a torch: the unavailable icon in light grey, and tapping keeps it so.
    addCamera(camera::VideoOrientation::portrait, false);
    showScanner();
    screen = cameraScreen();
    item = screen->flashButton();
    EXPECT_TRUE(samePixels(*item->image(), unavailableImage));
    EXPECT_EQ(item->tintColor(), Color::lightGray());
    ASSERT_TRUE(ui::Driver::tap(*item));
    EXPECT_FALSE(screen->flashEnabled());
    EXPECT_TRUE(samePixels(*item->image(), unavailableImage));
    EXPECT_EQ(item->tintColor(), Color::lightGray());
}

// The shutter: flash, the shutter inert and the indicator spinning while the photograph is on
// its way (a focus failure meanwhile changes neither), then the editor without animation.
TEST_F(ImageScannerControllerTest, AShutterPressPushesTheEditorOnceThePhotographArrives) {
    showScanner();
    auto screen = cameraScreen();
    ASSERT_TRUE(runUntil([&] { return cameraRunning(); }));
    pushFrame();
    ui::Driver driver(window_);

    // The photograph waits behind this until the test lets it go.
    std::promise<void> release;
    auto released = release.get_future().share();
    screen->captureSessionManager()->photoOutput()->photoQueue().async(
        [released] { released.wait(); });

    ASSERT_TRUE(driver.tap(*screen->shutterButton()));
    EXPECT_FALSE(scanner_->blackFlashView()->isHidden());
    EXPECT_FALSE(screen->shutterButton()->isUserInteractionEnabled());
    driver.runFor(0.06);
    EXPECT_TRUE(scanner_->blackFlashView()->isHidden());

    device_->setLockFailure(platform::foundation::Error{"tolvarenzo.camera", 2, "locked"});
    driver.tap(Point{60, 300});
    device_->setLockFailure(std::nullopt);
    ASSERT_EQ(spy_->failures.size(), 1u);
    EXPECT_EQ(imageScannerControllerError(spy_->failures.front()),
              ImageScannerControllerError::inputDevice);
    EXPECT_FALSE(screen->shutterButton()->isUserInteractionEnabled());

    release.set_value();
    ASSERT_TRUE(runUntil([&] { return editor() != nullptr; }));
    EXPECT_EQ(scanner_->viewControllers().size(), 2u);
    EXPECT_TRUE(screen->shutterButton()->isUserInteractionEnabled());
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_FALSE(screen->captureSessionManager()->captureSession()->isRunning());
    // Pushed over the camera screen, the editor shows the back button, not cancel.
    EXPECT_FALSE(editor()->navigationItem().leftBarButtonItem());

    // Back to the camera: it runs again, the old outline cleared.
    ASSERT_TRUE(ui::Driver::goBack(*scanner_));
    EXPECT_TRUE(runUntil([&] { return cameraRunning(); }));
    EXPECT_TRUE(screen->quadView()->quadLayer()->isHidden());
}

// The outline found on a landscape 1920 × 1080 frame is drawn where the portrait preview shows
// that part of the frame: turned a quarter clockwise, scaled to fill the view, centred.
TEST_F(ImageScannerControllerTest, TheOutlineIsDrawnWhereThePreviewShowsTheDocument) {
    showScanner();
    auto screen = cameraScreen();
    ASSERT_TRUE(runUntil([&] { return cameraRunning(); }));
    const cv::Rect document(400, 200, 1000, 600);
    for (int i = 0; i < 3; ++i) {
        detector_->enqueueObservations({observationOf(document, 1920, 1080)});
        pushFrame();
    }
    const auto drawn = screen->quadView()->quad();
    ASSERT_TRUE(drawn);
    const auto bounds = screen->quadView()->bounds();
    ASSERT_GT(bounds.width(), 0);
    const double s = std::max(bounds.width() / 1080, bounds.height() / 1920);
    const auto onView = [&](double x, double y) {
        return Point{bounds.midX() + s * (540 - y), bounds.midY() + s * (x - 960)};
    };
    const double left = document.x, top = document.y;
    const double right = document.x + document.width, bottom = document.y + document.height;
    const std::pair<Point, Point> corners[] = {{drawn->topLeft, onView(left, top)},
                                               {drawn->topRight, onView(right, top)},
                                               {drawn->bottomRight, onView(right, bottom)},
                                               {drawn->bottomLeft, onView(left, bottom)}};
    for (const auto& [got, want] : corners) {
        EXPECT_NEAR(got.x, want.x, 1e-6);
        EXPECT_NEAR(got.y, want.y, 1e-6);
    }
}

// An automatic capture: the shutter keeps working until the photograph is taken, then the
// indicator spins and the shutter ignores touches until the editor opens. The screen hears of
// the capture on the main queue, never on the photograph's own queue.
TEST_F(ImageScannerControllerTest, AnAutomaticCaptureSpinsAndStopsTheShutterUntilTheEditorOpens) {
    showScanner();
    auto screen = cameraScreen();
    ASSERT_TRUE(runUntil([&] { return cameraRunning(); }));
    const auto& photoQueue = screen->captureSessionManager()->photoOutput()->photoQueue();
    std::promise<void> release;
    auto released = release.get_future().share();
    photoQueue.async([released] { released.wait(); });

    // The third frame shows the outline; the 36th steady pass after it captures.
    const cv::Rect document(400, 200, 1000, 600);
    for (int frame = 1; frame <= 39; ++frame) {
        detector_->enqueueObservations({observationOf(document, 1920, 1080)});
        pushFrame();
    }
    EXPECT_TRUE(screen->shutterButton()->isUserInteractionEnabled());
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());

    release.set_value();
    photoQueue.drain();
    // Taken, and reported to the screen through the main queue, which has not run yet.
    EXPECT_TRUE(screen->shutterButton()->isUserInteractionEnabled());
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    // The report runs before the photograph can arrive, which queues behind it.
    while (!screen->activityIndicator()->isAnimating() && !editor()) {
        ASSERT_TRUE(platform::dispatch::RunLoop::main().runOne(platform::dispatch::Duration(5)));
    }
    EXPECT_TRUE(screen->activityIndicator()->isAnimating());
    EXPECT_FALSE(screen->shutterButton()->isUserInteractionEnabled());
    EXPECT_FALSE(editor());
    // No automatic capture flashes.
    EXPECT_TRUE(scanner_->blackFlashView()->isHidden());

    ASSERT_TRUE(runUntil([&] { return editor() != nullptr; }));
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_TRUE(screen->shutterButton()->isUserInteractionEnabled());
    EXPECT_TRUE(spy_->failures.empty());
}

TEST_F(ImageScannerControllerTest, PhotoPipelineFailuresReachTheHostAndFreeTheShutter) {
    showScanner();
    auto screen = cameraScreen();
    ASSERT_TRUE(runUntil([&] { return cameraRunning(); }));
    pushFrame();
    const platform::foundation::Error pipelineError{"tolvarenzo.camera", 7, "photo failed"};
    source_->scriptPhoto({std::nullopt, std::nullopt, pipelineError, false});
    screen->captureImage();
    ASSERT_TRUE(runUntil([&] { return !spy_->failures.empty(); }));
    EXPECT_EQ(spy_->failures.front(), pipelineError);
    runIdle();
    EXPECT_TRUE(screen->shutterButton()->isUserInteractionEnabled());
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_EQ(scanner_->viewControllers().size(), 1u);
}

// The focus reset after a subject-area change fails on the camera's thread; the host hears of
// it on the main queue.
TEST_F(ImageScannerControllerTest, AFailedFocusResetReachesTheHostOnTheMainQueue) {
    showScanner();
    ASSERT_TRUE(runUntil([&] { return cameraRunning(); }));
    device_->setLockFailure(platform::foundation::Error{"tolvarenzo.camera", 2, "locked"});
    std::thread poster([&] { device_->subjectAreaDidChange(); });
    poster.join();
    runIdle();
    device_->setLockFailure(std::nullopt);
    ASSERT_EQ(spy_->failures.size(), 1u);
    EXPECT_EQ(imageScannerControllerError(spy_->failures.front()),
              ImageScannerControllerError::inputDevice);
}

}  // namespace
}  // namespace tolvarenzo::testing
