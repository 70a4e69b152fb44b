/*
 * Drives CameraScannerViewController with a synthetic camera. Frames rendered from a
 * SyntheticDocumentScene are pushed through the running capture session, a scripted detector
 * supplies one answer per frame, and OutputSpy records the photographs and errors that reach the
 * delegate. The tests cover the outline funnel and where the outline is drawn, automatic capture,
 * how the photograph's orientation carries the outline, photo and set-up failures, camera
 * authorization, the torch, tap-to-focus, and the accelerometer orientation probe. Frames can only
 * be pushed once the session runs, so each test first waits for isRunning. The
 * CaptureSession::shared state outlives a single case, so case loops rebuild the spy, camera and
 * controller and reset the editing flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "ScanningFixture.h"
#include "scanning/CaptureSessionManager.h"
#include "scanning/QuadrilateralView.h"
#include "tolvarenzo/platform/camera/FileFrameSource.h"
#include "tolvarenzo/platform/camera/SyntheticDocumentScene.h"
#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/platform/motion/AccelerometerBackend.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/Snapshot.h"
#include "tolvarenzo/platform/vision/Observation.h"
#include "tolvarenzo/scanning/CameraScannerViewController.h"
#include "tolvarenzo/scanning/ImageScannerControllerError.h"

namespace tolvarenzo::testing {
namespace {

using platform::graphics::Point;
using platform::ui::Bitmap;
using platform::vision::RectangleObservation;

// A landscape frame size in pixels; observationOf divides by these numbers.
constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;

// The card of the synthetic scene as the detector reports it: normalised, bottom-left origin.
RectangleObservation observationOf(const camera::SceneCorners& c) {
    // Normalises and flips y: a scene point at y = 0, the top row, becomes 1.0.
    const auto n = [](camera::ScenePoint p) {
        return Point{p.x / frameWidth, 1.0 - p.y / frameHeight};
    };
    return RectangleObservation(n(c.topLeft), n(c.topRight), n(c.bottomRight), n(c.bottomLeft),
                                0.95f);
}

class CameraScannerViewControllerTest : public ScanningFixture {
  protected:
    void SetUp() override {
        ScanningFixture::SetUp();
        // Uses the same default settings as cardFrame, so trueCorners describes the card that the
        // pushed frames show.
        scene_ = camera::SyntheticDocumentScene(camera::SceneSettings{});
    }

    void show() {
        controller_ = CameraScannerViewController::make();
        // The delegate is set before the view is shown, so failures raised while it appears reach
        // spy_.
        controller_->setDelegate(spy_);
        window_ = showInWindow(controller_);
    }

    QuadrilateralView& quadView() { return *controller_->quadView(); }
    bool outlineShown() { return !quadView().quadLayer()->isHidden(); }

    // One frame through the running session, analysed, and its reports delivered.
    void pushFrame(const Bitmap& bitmap) {
        // Timestamps run at 1/30 s per frame. A failed ASSERT here returns only from this helper,
        // not from the calling test.
        ASSERT_TRUE(source_->push(bitmap, camera::MediaTime::make(frameIndex_++, 30)));
        // Draining the frame queue runs the detector on this frame now; the main loop then
        // delivers its result to the view.
        controller_->captureSessionManager()->frameQueue()->drain();
        platform::dispatch::RunLoop::main().runUntilIdle();
    }
    // Rendered once: every frame shows the card where frame 0 has it.
    static const camera::SceneFrame& cardFrame() {
        // A function-local static, rendered once and reused by every test in the process.
        static const camera::SceneFrame frame =
            camera::SyntheticDocumentScene(camera::SceneSettings{})
                .render(0, frameWidth, frameHeight);
        return frame;
    }
    void pushCardFrame(bool withOutline = true) {
        const auto& frame = cardFrame();
        if (withOutline) {
            detector_->enqueueObservations({observationOf(*frame.card)});
        } else {
            // An empty answer stands for a frame in which no rectangle was found.
            detector_->enqueueObservations({});
        }
        pushFrame(frame.bitmap);
    }

    camera::SceneCorners trueCorners() {
        // Dereferences without a check, relying on frame 0 holding the card.
        return *scene_.cornersForFrame(0, frameWidth, frameHeight);
    }

    camera::SyntheticDocumentScene scene_;
    std::shared_ptr<OutputSpy> spy_ = std::make_shared<OutputSpy>();
    std::shared_ptr<CameraScannerViewController> controller_;
    std::shared_ptr<platform::ui::Window> window_;
    std::int64_t frameIndex_ = 0;
};

TEST_F(CameraScannerViewControllerTest,
       OutlineIsDrawnFromTheThirdFrameWithAspectFillAndClearedOnTheFourthEmptyFrame) {
    show();
    ASSERT_TRUE(controller_->captureSessionManager());
    // The session starts some time after the view appears, so the test polls until it runs.
    ASSERT_TRUE(runUntil(
        [&] { return controller_->captureSessionManager()->captureSession()->isRunning(); }));

    pushCardFrame();
    pushCardFrame();
    EXPECT_FALSE(outlineShown()) << "the funnel needs three outlines";
    pushCardFrame();
    ASSERT_TRUE(outlineShown());

    // A 1920x1080 frame in a 390x844 view: s = 844 / 1920, the frame a quarter turn round.
    const double s = 844.0 / 1920.0;
    // With s = 844 / 1920 ≈ 0.4396, the 1080-pixel side becomes 474.75 points, 84.75 wider than
    // the view, so it overhangs by 42.375 on each side. That gives x = 474.75 − 42.375 − s·y =
    // 432.375 − s·y. The frame corner (0, 0) lands at (432.375, 0).
    const auto expected = [s](camera::ScenePoint p) { return Point{432.375 - s * p.y, s * p.x}; };
    const auto c = trueCorners();
    const auto drawn = *quadView().quad();
    const std::pair<Point, camera::ScenePoint> pairs[] = {{drawn.topLeft, c.topLeft},
                                                          {drawn.topRight, c.topRight},
                                                          {drawn.bottomRight, c.bottomRight},
                                                          {drawn.bottomLeft, c.bottomLeft}};
    for (const auto& [got, truth] : pairs) {
        EXPECT_NEAR(got.x, expected(truth).x, 1e-6);
        EXPECT_NEAR(got.y, expected(truth).y, 1e-6);
    }
    // Changing the outline's path is animated, not set outright.
    EXPECT_TRUE(quadView().quadLayer()->animation("path").has_value());
    // Writes the screen to a file for viewing; the test only checks that writing succeeds.
    EXPECT_TRUE(platform::ui::writeSnapshot(*window_, snapshotPath("live-camera-outline")));

    // Three empty frames change nothing; an outline in between restarts the count.
    for (int i = 0; i < 3; ++i) {
        pushCardFrame(false);
    }
    // Three empty frames in a row leave the outline up; a fourth would clear it.
    EXPECT_TRUE(outlineShown());
    // This outline resets the empty count, so the following frames start again from zero.
    pushCardFrame();
    // A failed search counts as one empty frame, not two.
    for (int i = 0; i < 3; ++i) {
        // Each detector error, with the frame it came from, adds one to the empty count. After
        // three of them the next empty frame is the fourth.
        detector_->enqueueError(platform::foundation::Error{"tolvarenzo.vision", 2, "failed"});
        pushFrame(cardFrame().bitmap);
    }
    EXPECT_TRUE(outlineShown());
    pushCardFrame(false);
    EXPECT_FALSE(outlineShown());
    // Clearing the outline also drops the manager's displayed result.
    EXPECT_FALSE(controller_->captureSessionManager()->displayedRectangleResult());
    EXPECT_TRUE(spy_->failures.empty());
}

TEST_F(CameraScannerViewControllerTest,
       AutomaticCaptureOnTheThirtySixthSteadyPassUnlessEditingOrSwitchedOff) {
    struct Case {
        const char* name;
        bool autoScan;
        bool editing;
        bool captures;
    };
    const Case cases[] = {
        {"auto-scan on", true, false, true},
        {"editing", true, true, false},
        {"auto-scan off", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a newly added camera and a new spy, so earlier cases cannot supply
        // a success.
        addCamera();
        spy_ = std::make_shared<OutputSpy>();
        show();
        controller_->setIsAutoScanEnabled(c.autoScan);
        // The controller's setting is mirrored to the shared session.
        EXPECT_EQ(CaptureSession::shared().isAutoScanEnabled(), c.autoScan);
        CaptureSession::shared().setIsEditing(c.editing);
        ASSERT_TRUE(runUntil(
            [&] { return controller_->captureSessionManager()->captureSession()->isRunning(); }));

        // Frame 3 first shows the outline; frames 4 to 38 are passes 1 to 35.
        for (int frame = 1; frame <= 38; ++frame) {
            pushCardFrame();
        }
        // Lets anything these frames set off finish before checking that nothing was captured.
        platform::dispatch::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(spy_->successes.empty());
        // Frame 39 is the 36th pass.
        pushCardFrame();
        if (c.captures) {
            ASSERT_TRUE(runUntil([&] { return !spy_->successes.empty(); }));
            // An automatic capture stops detection, marks the session as editing and stops the
            // camera.
            EXPECT_FALSE(controller_->captureSessionManager()->isDetecting());
            EXPECT_TRUE(CaptureSession::shared().isEditing());
            EXPECT_FALSE(controller_->captureSessionManager()->captureSession()->isRunning());
        } else {
            // Forty more frames still capture nothing when editing or when auto-scan is off.
            for (int frame = 0; frame < 40; ++frame) {
                pushCardFrame();
            }
            EXPECT_TRUE(spy_->successes.empty());
            // The shutter button still works.
            controller_->capture();
            ASSERT_TRUE(runUntil([&] { return !spy_->successes.empty(); }));
        }
        EXPECT_EQ(spy_->successes.size(), 1u);
        // The window is released before the controller, and the shared editing flag is cleared so
        // the next case starts clean.
        window_.reset();
        controller_.reset();
        CaptureSession::shared().setIsEditing(false);
    }
}

// The photograph's orientation decides how the frame outline lands on it.
TEST_F(CameraScannerViewControllerTest,
       PhotographArrivesWithTheOutlineCarriedOntoTheOrientedImage) {
    using camera::ScenePoint;
    const double W = frameWidth;
    const double H = frameHeight;
    struct Case {
        const char* name;
        camera::VideoOrientation held;
        platform::ui::ImageOrientation orientation;
        double width;
        double height;
        std::function<Point(ScenePoint)> onImage;
    };
    const Case cases[] = {
        {"portrait (right)", camera::VideoOrientation::portrait,
         platform::ui::ImageOrientation::right, H, W,
         [&](ScenePoint p) {
             // Right: the upright image is H wide and W high. A frame point (x, y) maps to (H − y,
             // x), so the frame's top-left (0, 0) becomes (1080, 0).
             return Point{H - p.y, p.x};
         }},
        {"landscape right (up)", camera::VideoOrientation::landscapeRight,
         platform::ui::ImageOrientation::up, W, H,
         [&](ScenePoint p) {
             // Up: the image keeps the frame's axes.
             return Point{p.x, p.y};
         }},
        {"landscape left (down)", camera::VideoOrientation::landscapeLeft,
         platform::ui::ImageOrientation::down, W, H,
         [&](ScenePoint p) {
             // Down: a half turn, (x, y) → (W − x, H − y).
             return Point{W - p.x, H - p.y};
         }},
        {"upside down (left)", camera::VideoOrientation::portraitUpsideDown,
         platform::ui::ImageOrientation::left, H, W,
         [&](ScenePoint p) {
             // Left: (x, y) → (y, W − x), so (0, 0) becomes (0, 1920).
             return Point{p.y, W - p.x};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        addCamera(c.held);
        spy_ = std::make_shared<OutputSpy>();
        show();
        ASSERT_TRUE(runUntil(
            [&] { return controller_->captureSessionManager()->captureSession()->isRunning(); }));
        // Three outlines put an outline on screen, and the capture carries it onto the photograph.
        for (int i = 0; i < 3; ++i) {
            pushCardFrame();
        }
        controller_->capture();
        ASSERT_TRUE(runUntil([&] { return !spy_->successes.empty(); }));
        const auto& photo = spy_->successes.front();
        EXPECT_EQ(photo.image.imageOrientation(), c.orientation);
        // size() reports the upright dimensions: H × W when the tag is right or left.
        EXPECT_DOUBLE_EQ(photo.image.size().width, c.width);
        EXPECT_DOUBLE_EQ(photo.image.size().height, c.height);
        ASSERT_TRUE(photo.quad);
        const auto t = trueCorners();
        const std::pair<Point, ScenePoint> pairs[] = {{photo.quad->topLeft, t.topLeft},
                                                      {photo.quad->topRight, t.topRight},
                                                      {photo.quad->bottomRight, t.bottomRight},
                                                      {photo.quad->bottomLeft, t.bottomLeft}};
        for (const auto& [got, truth] : pairs) {
            EXPECT_NEAR(got.x, c.onImage(truth).x, 1e-6);
            EXPECT_NEAR(got.y, c.onImage(truth).y, 1e-6);
        }
        window_.reset();
        controller_.reset();
    }
}

TEST_F(CameraScannerViewControllerTest, PhotographWithoutDisplayedOutlineAndOnlyOneAtATime) {
    show();
    ASSERT_TRUE(runUntil(
        [&] { return controller_->captureSessionManager()->captureSession()->isRunning(); }));
    pushCardFrame();
    // With the outline not yet displayed, the photograph should carry no quad.
    pushCardFrame();  // two outlines: nothing displayed yet
    controller_->capture();
    // The second capture, made while the first is in flight, must not yield a second photograph.
    controller_->capture();
    ASSERT_TRUE(runUntil([&] { return !spy_->successes.empty(); }));
    // Anything a second photograph would have set off has run by now.
    controller_->captureSessionManager()->photoOutput()->photoQueue().drain();
    platform::dispatch::Queue::global(platform::dispatch::QoS::background).drain();
    platform::dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(spy_->successes.size(), 1u);
    EXPECT_FALSE(spy_->successes.front().quad);
    EXPECT_TRUE(spy_->failures.empty());
}

TEST_F(CameraScannerViewControllerTest, RealDetectorFindsTheSyntheticCard) {
    // Clears the scripted detector; this test relies on that leaving the detector the test's name
    // calls real.
    platform::vision::RectangleDetector::setCurrent(nullptr);
    show();
    ASSERT_TRUE(runUntil(
        [&] { return controller_->captureSessionManager()->captureSession()->isRunning(); }));
    for (int i = 0; i < 3; ++i) {
        pushFrame(cardFrame().bitmap);
    }
    controller_->capture();
    ASSERT_TRUE(runUntil([&] { return !spy_->successes.empty(); }));
    const auto& photo = spy_->successes.front();
    ASSERT_TRUE(photo.quad) << "no outline found on the synthetic card";
    const auto t = trueCorners();
    // The default camera gives the portrait mapping, as in the right-tagged case above.
    const auto onImage = [](camera::ScenePoint p) { return Point{frameHeight - p.y, p.x}; };
    const std::pair<Point, camera::ScenePoint> pairs[] = {{photo.quad->topLeft, t.topLeft},
                                                          {photo.quad->topRight, t.topRight},
                                                          {photo.quad->bottomRight, t.bottomRight},
                                                          {photo.quad->bottomLeft, t.bottomLeft}};
    for (const auto& [got, truth] : pairs) {
        // An 8-pixel margin allows for the detector's own estimate of the corners.
        EXPECT_NEAR(got.x, onImage(truth).x, 8.0);
        EXPECT_NEAR(got.y, onImage(truth).y, 8.0);
    }
}

TEST_F(CameraScannerViewControllerTest, PhotoPipelineFailuresReachTheDelegate) {
    struct Case {
        const char* name;
        camera::PhotoOutcome outcome;
        std::optional<ImageScannerControllerError> expected;  // nullopt: the pipeline's own error
        bool detectingAfter;
        bool editingAfter;
    };
    const platform::foundation::Error pipelineError{"tolvarenzo.camera", 7, "photo failed"};
    // How far each scripted outcome gets decides whether detection is still running and whether
    // the session is marked as editing afterwards.
    const Case cases[] = {
        {"pipeline error",
         {std::nullopt, std::nullopt, pipelineError, false},
         std::nullopt,
         true,
         false},
        {"no data",
         {std::nullopt, std::nullopt, std::nullopt, true},
         ImageScannerControllerError::capture,
         false,
         false},
        {"undecodable data",
         {std::nullopt, platform::foundation::dataFromString("not a jpeg"), std::nullopt, false},
         ImageScannerControllerError::capture,
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        addCamera();
        spy_ = std::make_shared<OutputSpy>();
        // An earlier case can leave the shared editing flag set, so it is cleared before each
        // show.
        CaptureSession::shared().setIsEditing(false);
        show();
        ASSERT_TRUE(runUntil(
            [&] { return controller_->captureSessionManager()->captureSession()->isRunning(); }));
        pushCardFrame();
        // The scripted outcome answers the next capture.
        source_->scriptPhoto(c.outcome);
        controller_->capture();
        ASSERT_TRUE(runUntil([&] { return !spy_->failures.empty(); }));
        EXPECT_TRUE(spy_->successes.empty());
        if (c.expected) {
            EXPECT_EQ(imageScannerControllerError(spy_->failures.front()), c.expected);
        } else {
            EXPECT_EQ(spy_->failures.front(), pipelineError);
        }
        EXPECT_EQ(controller_->captureSessionManager()->isDetecting(), c.detectingAfter);
        EXPECT_EQ(CaptureSession::shared().isEditing(), c.editingAfter);
        window_.reset();
        controller_.reset();
    }
}

// The manager gets the controller as its delegate at creation, so a camera that refuses its
// lock while the session is built is reported.
TEST_F(CameraScannerViewControllerTest, SetUpFailureReachesTheDelegate) {
    // The lock failure is set before the view appears, so it strikes while the session is being
    // built.
    device_->setLockFailure(platform::foundation::Error{"tolvarenzo.camera", 2, "locked"});
    show();
    platform::dispatch::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(controller_->captureSessionManager());
    ASSERT_FALSE(spy_->failures.empty());
    EXPECT_EQ(imageScannerControllerError(spy_->failures.front()),
              ImageScannerControllerError::inputDevice);
    // After the failure the device is not left locked, and no frame queue was made.
    EXPECT_FALSE(device_->isLockedForConfiguration());
    EXPECT_FALSE(controller_->captureSessionManager()->frameQueue());
}

// The report says what could not be set up, in the camera's own words after the kit's text.
TEST_F(CameraScannerViewControllerTest, SetUpFailureSaysWhichCameraAndWhy) {
    // Literal concatenation with the test data directory macro.
    const std::string missing = TOLVARENZO_TEST_DATA_DIR "/no-such-video.avi";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string text;
    };
    // Empties the registry and adds a single device named "back" that reads from the given source.
    const auto useSource = [](std::shared_ptr<camera::FrameSource> source) {
        camera::DeviceRegistry::shared().removeAll();
        camera::DeviceDescription description;
        description.uniqueID = "back";
        camera::DeviceRegistry::shared().add(camera::CaptureDevice::make(description, source));
    };
    const std::vector<Case> cases{
        {"a device that refuses to open",
         [&] {
             auto busy = std::make_shared<camera::ManualFrameSource>();
             busy->setOpenError(platform::foundation::Error{"test", 1, "busy"});
             useSource(busy);
         },
         "Could not setup input device. busy"},
        {"a missing file", [&] { useSource(camera::FileFrameSource::videoFile(missing)); },
         "Could not setup input device. Cannot read frames from " + missing},
        {"a camera that refuses its lock",
         [&] {
             addCamera();
             device_->setLockFailure(platform::foundation::Error{"tolvarenzo.camera", 2, "locked"});
         },
         "Could not setup input device. locked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This test keeps one spy across cases and only empties its failure list.
        spy_->failures.clear();
        c.arrange();
        show();
        platform::dispatch::RunLoop::main().runUntilIdle();
        // Each show reports the failure exactly once.
        ASSERT_EQ(spy_->failures.size(), 1u);
        EXPECT_EQ(imageScannerControllerError(spy_->failures.front()),
                  ImageScannerControllerError::inputDevice);
        EXPECT_EQ(spy_->failures.front().localizedDescription, c.text);
        window_.reset();
        controller_.reset();
    }
}

TEST_F(CameraScannerViewControllerTest, CameraDeniedReportsAuthorizationOncePerAppearance) {
    // Access is refused before the view appears, so the session never starts.
    policy_->setStatus(camera::MediaType::video, camera::AuthorizationStatus::denied);
    show();
    platform::dispatch::RunLoop::main().runUntilIdle();
    ASSERT_EQ(spy_->failures.size(), 1u);
    EXPECT_EQ(imageScannerControllerError(spy_->failures.front()),
              ImageScannerControllerError::authorization);
    EXPECT_FALSE(controller_->captureSessionManager()->captureSession()->isRunning());
    controller_->viewWillDisappear(false);
    // Disappearing and appearing again reports authorization a second time: once per appearance.
    controller_->viewWillAppear(false);
    platform::dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(spy_->failures.size(), 2u);
    EXPECT_FALSE(controller_->captureSessionManager()->captureSession()->isRunning());
}

TEST_F(CameraScannerViewControllerTest, UndecidedCameraAccessAsksAndStartsOnceGranted) {
    policy_->setStatus(camera::MediaType::video, camera::AuthorizationStatus::notDetermined);
    // With access undecided and the request granted, the controller asks once and the session then
    // starts.
    policy_->setRequestAnswer(true);
    show();
    ASSERT_TRUE(runUntil(
        [&] { return controller_->captureSessionManager()->captureSession()->isRunning(); }));
    EXPECT_EQ(policy_->requestCount(), 1);
    EXPECT_TRUE(spy_->failures.empty());
}

// The older photo callback hands a JPEG sample buffer; it is handled like the photo form.
TEST_F(CameraScannerViewControllerTest, SampleBufferPhotoCallbackDeliversLikeThePhotoForm) {
    show();
    auto manager = controller_->captureSessionManager();
    camera::SampleBuffer jpeg;
    // The JPEG carries the right orientation tag, and the delivered photograph keeps it.
    jpeg.dataBuffer =
        platform::ui::encodeJpeg(cardFrame().bitmap, 0.9, platform::ui::ImageOrientation::right);
    manager->captureOutputDidFinishProcessingPhotoSampleBuffer(
        *manager->photoOutput(), jpeg, std::nullopt, camera::ResolvedPhotoSettings{}, nullptr,
        std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !spy_->successes.empty(); }));
    EXPECT_EQ(spy_->successes.front().image.imageOrientation(),
              platform::ui::ImageOrientation::right);
    // As with the photo form, delivering a photograph stops detection.
    EXPECT_FALSE(manager->isDetecting());
}

TEST_F(CameraScannerViewControllerTest, NoCameraMeansNoManagerAndCaptureDoesNothing) {
    camera::DeviceRegistry::shared().removeAll();
    show();
    // With no device there is no manager, yet a capture call returns without effect.
    EXPECT_FALSE(controller_->captureSessionManager());
    controller_->capture();
    platform::dispatch::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(spy_->successes.empty());
    // The missing camera is a set-up failure, and the controller was handed over at creation.
    ASSERT_EQ(spy_->failures.size(), 1u);
    EXPECT_EQ(imageScannerControllerError(spy_->failures.front()),
              ImageScannerControllerError::inputDevice);
}

TEST_F(CameraScannerViewControllerTest, TorchRules) {
    show();
    // Toggling on a device with a torch turns it on.
    controller_->toggleFlash();
    EXPECT_TRUE(controller_->flashEnabled());
    EXPECT_EQ(device_->torchMode(), camera::TorchMode::on);
    // Hiding the view switches the torch off.
    controller_->viewWillDisappear(false);
    EXPECT_FALSE(controller_->flashEnabled());
    EXPECT_EQ(device_->torchMode(), camera::TorchMode::off);
    // With the torch off, hiding toggles nothing.
    controller_->viewWillDisappear(false);
    EXPECT_EQ(device_->torchMode(), camera::TorchMode::off);

    // The toggle's answers, on a stand-in camera.
    auto mock = std::make_shared<MockCaptureDevice>();
    // The session now talks to the mock instead of the registered camera.
    CaptureSession::shared().setDevice(mock);
    EXPECT_EQ(CaptureSession::shared().toggleCaptureTorch(), TorchToggleResult::on);
    EXPECT_EQ(CaptureSession::shared().toggleCaptureTorch(), TorchToggleResult::off);
    mock->torchModeValue = camera::TorchMode::autoMode;
    // A torch in auto mode is reported as unknown and its mode is left as it was.
    EXPECT_EQ(CaptureSession::shared().toggleCaptureTorch(), TorchToggleResult::unknown);
    EXPECT_EQ(mock->torchModeValue, camera::TorchMode::autoMode);
    mock->isTorchAvailableValue = false;
    // With no torch available, toggling leaves the flash disabled.
    controller_->toggleFlash();
    EXPECT_FALSE(controller_->flashEnabled());
    CaptureSession::shared().setDevice(nullptr);
    // With no device at all the toggle reports unavailable.
    EXPECT_EQ(CaptureSession::shared().toggleCaptureTorch(), TorchToggleResult::unavailable);
}

// The shared focus and torch state was bound to whatever camera it met first; a camera the
// host registers or swaps in later must still be the one focused and lit.
TEST_F(CameraScannerViewControllerTest, FocusAndTorchActOnTheCameraTheSessionUses) {
    struct Case {
        const char* name;
        bool earlierCamera;  // else there was no camera at all when the state was first used
    };
    const Case cases[] = {{"camera replaced", true}, {"camera registered later", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto earlier = device_;
        // Binds the shared state either to a wrapper of the current camera or to no camera, before
        // the registry changes.
        CaptureSession::shared().setDevice(
            c.earlierCamera ? std::make_shared<PlatformCaptureDevice>(earlier) : nullptr);
        // The host swaps cameras in the registry only.
        camera::DeviceDescription description;
        description.uniqueID = "back-2";
        description.localizedName = "Second Back Camera";
        description.capabilities.hasTorch = true;
        auto later =
            camera::CaptureDevice::make(description, std::make_shared<camera::ManualFrameSource>());
        // Afterwards the registry holds only the later camera, which has a torch.
        camera::DeviceRegistry::shared().removeAll();
        camera::DeviceRegistry::shared().add(later);

        spy_ = std::make_shared<OutputSpy>();
        show();
        platform::ui::Driver driver(window_);
        // The tap's view point goes through the preview layer's conversion, which gives the
        // expected device point.
        driver.tap(Point{250, 500});
        const auto expectedPoint =
            controller_->videoPreviewLayer()->captureDevicePointConverted(Point{250, 500});
        EXPECT_NEAR(later->focusPointOfInterest().x, expectedPoint.x, 1e-9);
        EXPECT_NEAR(later->focusPointOfInterest().y, expectedPoint.y, 1e-9);
        EXPECT_EQ(later->focusMode(), camera::FocusMode::autoFocus);
        // The earlier camera is never refocused; it stays in continuous auto-focus.
        EXPECT_EQ(earlier->focusMode(), camera::FocusMode::continuousAutoFocus);

        controller_->toggleFlash();
        EXPECT_TRUE(controller_->flashEnabled());
        EXPECT_EQ(later->torchMode(), camera::TorchMode::on);
        // Torch changes reach only the later camera.
        EXPECT_EQ(earlier->torchMode(), camera::TorchMode::off);
        controller_->viewWillDisappear(false);
        EXPECT_FALSE(controller_->flashEnabled());
        EXPECT_EQ(later->torchMode(), camera::TorchMode::off);
        EXPECT_TRUE(spy_->failures.empty());

        window_.reset();
        controller_.reset();
        // Registers the fixture's camera again so the next case finds one.
        addCamera();
    }
}

TEST_F(CameraScannerViewControllerTest,
       TapToFocusShowsOneSquareAndFocusesThereAndTheSquareFadesOnSubjectChange) {
    show();
    platform::ui::Driver driver(window_);
    driver.tap(Point{100, 200});
    auto first = controller_->focusRectangle();
    driver.tap(Point{250, 500});
    auto second = controller_->focusRectangle();
    ASSERT_TRUE(first && second);
    // A second tap removes the first square, so only one square is shown.
    EXPECT_FALSE(first->superview());
    EXPECT_EQ(second->superview(), controller_->view());
    // An 80 × 80 square centred on the tap.
    EXPECT_EQ(second->frame(), platform::ui::Rect(250 - 40, 500 - 40, 80, 80));
    EXPECT_EQ(second->layer()->borderColor(), platform::graphics::Color::white());

    const auto expectedPoint =
        controller_->videoPreviewLayer()->captureDevicePointConverted(Point{250, 500});
    EXPECT_NEAR(device_->focusPointOfInterest().x, expectedPoint.x, 1e-9);
    EXPECT_NEAR(device_->focusPointOfInterest().y, expectedPoint.y, 1e-9);
    EXPECT_EQ(device_->focusMode(), camera::FocusMode::autoFocus);
    EXPECT_TRUE(spy_->failures.empty());

    // The camera posts subject-area changes on its own thread; the fade runs on main.
    std::thread poster([&] { device_->subjectAreaDidChange(); });
    poster.join();
    platform::dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(device_->focusMode(), camera::FocusMode::continuousAutoFocus);
    // The square turns transparent at once but stays in place until the fade's 1.31 s have passed.
    EXPECT_EQ(second->alpha(), 0);
    EXPECT_TRUE(second->superview());
    driver.runFor(1.31);
    EXPECT_FALSE(second->superview());

    // A refused lock reports the input-device error.
    device_->setLockFailure(platform::foundation::Error{"tolvarenzo.camera", 2, "locked"});
    driver.tap(Point{50, 50});
    platform::dispatch::RunLoop::main().runUntilIdle();
    ASSERT_EQ(spy_->failures.size(), 1u);
    EXPECT_EQ(imageScannerControllerError(spy_->failures.front()),
              ImageScannerControllerError::inputDevice);
    // Clears the lock failure so later steps and teardown can lock the device.
    device_->setLockFailure(std::nullopt);
}

TEST_F(CameraScannerViewControllerTest, OrientationProbe) {
    // A scripted accelerometer replaces the real one until it is reset at the end.
    auto accelerometer = std::make_shared<platform::motion::ScriptedAccelerometer>();
    platform::motion::setAccelerometerBackend(accelerometer);
    struct Case {
        double x;
        platform::ui::DeviceOrientation held;
        platform::imaging::ImagePropertyOrientation expected;
    };
    using O = platform::imaging::ImagePropertyOrientation;
    using D = platform::ui::DeviceOrientation;
    // Each x reading and held orientation maps to one image orientation; a face-up device with x =
    // 0.1 gives up.
    const Case cases[] = {
        {0.5, D::portrait, O::left},
        {-0.35, D::portrait, O::right},
        {0.1, D::faceUp, O::up},
        {0.5, D::landscapeLeft, O::right},
        {-0.5, D::landscapeRight, O::left},
    };
    for (const auto& c : cases) {
        // Down is used as a marker: the test waits until the probe replaces it.
        CaptureSession::shared().setEditImageOrientation(O::down);
        platform::ui::setCurrentDeviceOrientation(c.held);
        // An empty reading and an error come before the real data, so the probe must pass over
        // both.
        accelerometer->pushEmpty();
        accelerometer->pushError(platform::foundation::Error{"motion", 1, "busy"});
        accelerometer->pushData(c.x, -1, 0);
        CaptureSession::shared().updateEditImageOrientation();
        // Advances the test clock by at most five 10 ms steps, which lets timed readings fire
        // until the orientation changes.
        for (int i = 0; i < 5 && CaptureSession::shared().editImageOrientation() == O::down; ++i) {
            clock_->advance(platform::dispatch::Duration(0.01));
        }
        ASSERT_TRUE(
            runUntil([&] { return CaptureSession::shared().editImageOrientation() != O::down; }));
        EXPECT_EQ(CaptureSession::shared().editImageOrientation(), c.expected) << c.x;
    }
    // Removes the scripted backend so later tests do not read it.
    platform::motion::setAccelerometerBackend(nullptr);
}

}  // namespace
}  // namespace tolvarenzo::testing
