/*
 * Gives liveness-screen tests a gtest fixture and helpers that stand in for the camera, the face
 * detector and camera access. SetUp registers a hand-fed 640x480 source as the only front camera,
 * grants video access and sends every detector creation to one scripted detector. A test then
 * presents the storyboard screen, queues a detector answer, pushes a frame and runs the main loop
 * until the screen has handled it. ScreenReports collects the screen's delegate calls in order.
 * TearDown dismisses and releases the screen, then resets the factory, authorization policy and
 * device registry.
 */
#pragma once

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "liveness/LivenessCheckDelegate.h"
#include "liveness/LivenessCheckViewController.h"
#include "liveness/LivenessStoryboardClasses.h"
#include "tolvarenzo/platform/camera/AuthorizationPolicy.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/DeviceRegistry.h"
#include "tolvarenzo/platform/camera/ManualFrameSource.h"
#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/dispatch/RunLoop.h"
#include "tolvarenzo/platform/face/ScriptedFaceDetector.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/foundation/Console.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/Storyboard.h"
#include "tolvarenzo/platform/ui/VisualEffectView.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo::testing {

namespace camera = platform::camera;
namespace dispatch = platform::dispatch;
namespace face = platform::face;
namespace ui = platform::ui;

// A face as the detector would report it: eyes open, neutral, looking at the camera.
inline face::Face faceWith(double leftEye = 0.9, double rightEye = 0.9, double smiling = 0.1,
                           double yaw = 0) {
    face::Face f;
    // Every face gets the same frame rectangle; only the probabilities and yaw vary between calls.
    f.frame = {100, 100, 200, 200};
    // All has-flags are set, so each value passed in is marked as reported, including the
    // defaults.
    f.hasLeftEyeOpenProbability = f.hasRightEyeOpenProbability = f.hasSmilingProbability = true;
    f.hasHeadEulerAngleY = true;
    f.leftEyeOpenProbability = leftEye;
    f.rightEyeOpenProbability = rightEye;
    f.smilingProbability = smiling;
    f.headEulerAngleY = yaw;
    return f;
}

// The fixture photograph as the front camera's sensor delivers it: turned a quarter
// counter-clockwise on a grey 640x480 landscape frame, so that the portrait connection
// shows the person upright.
inline ui::Bitmap sensorFrameOfPhotograph(const std::string& path) {
    auto image = ui::Image::contentsOfFile(path);
    // An unreadable file yields an empty bitmap, which callers can test with empty().
    if (!image)
        return {};
    const ui::Bitmap& photo = image->bitmap();
    // Wraps the photo's pixels as 4-byte pixels, passing the stride so padded rows line up; the
    // const_cast is needed only because cv::Mat takes a non-const pointer, and rotate only reads
    // it.
    cv::Mat source(photo.height, photo.width, CV_8UC4, const_cast<std::uint8_t*>(photo.row(0)),
                   static_cast<std::size_t>(photo.stride));
    cv::Mat turned;
    // A quarter turn swaps width and height, so a 480-wide, 640-high photo becomes 640x480.
    cv::rotate(source, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    // Opaque mid-grey background, the same 640x480 size that SetUp gives the frame source.
    cv::Mat canvas(480, 640, CV_8UC4, cv::Scalar(128, 128, 128, 255));
    // Oversized turns are cropped from their top-left corner and then centred: a 512x512 turn
    // gives w=512, h=480 and lands at x=(640-512)/2=64, y=0.
    const int w = std::min(turned.cols, canvas.cols), h = std::min(turned.rows, canvas.rows);
    turned(cv::Rect(0, 0, w, h))
        .copyTo(canvas(cv::Rect((canvas.cols - w) / 2, (canvas.rows - h) / 2, w, h)));
    // step[0] is the canvas row length in bytes, 640*4 = 2560.
    return ui::Bitmap::copyOf(canvas.cols, canvas.rows, static_cast<int>(canvas.step[0]),
                              canvas.data);
}

// The screen's reports, in order.
class ScreenReports : public liveness::LivenessCheckDelegate {
  public:
    void livenessCheckCameraAccessDenied() override { add("cameraAccessDenied"); }
    void livenessCheckCameraUnavailable() override { add("cameraUnavailable"); }
    void livenessCheckCancelled() override { add("cancelled"); }
    // The event and the image are recorded under separate locks, one after the other.
    void livenessCheckCaptured(const ui::Image& image) override {
        add("captured");
        std::lock_guard lock(mutex_);
        images_.push_back(image);
    }
    void livenessCheckFailed(const std::string& message) override { add("failed: " + message); }

    // Returns a copy taken under the lock, so the test can read while delegate calls are still
    // coming in.
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<ui::Image> images() const {
        std::lock_guard lock(mutex_);
        return images_;
    }

  private:
    void add(std::string e) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
    }
    // Mutable so that the const accessors can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<ui::Image> images_;
};

// A phone-sized key window with a plain root screen, a front camera fed by hand, a scripted
// face detector, camera access granted and the main clock stopped. Texts show as their keys
// (the host bundle has none).
class LivenessEnvironment : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears the shared application so nothing a previous test presented remains.
        ui::Application::shared().reset();
        window = std::make_shared<ui::Window>();
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();

        // Frames pushed through this source reach the front camera registered below.
        source = std::make_shared<camera::ManualFrameSource>(camera::FrameDimensions{640, 480});
        camera::DeviceDescription description;
        description.uniqueID = "front";
        description.localizedName = "Front Camera";
        description.position = camera::DevicePosition::front;
        frontCamera = camera::CaptureDevice::make(description, source);
        // Emptying the registry first makes this camera the only device the screen can find.
        camera::DeviceRegistry::shared().removeAll();
        camera::DeviceRegistry::shared().add(frontCamera);

        authorization = std::make_shared<camera::ScriptedAuthorizationPolicy>();
        authorization->setStatus(camera::MediaType::video, camera::AuthorizationStatus::authorized);
        camera::setAuthorizationPolicy(authorization);

        detector = std::make_shared<face::ScriptedFaceDetector>();
        // The factory records the options the screen asked for and always hands back the same
        // scripted detector; because it captures this, TearDown must clear it.
        face::FaceDetector::setFactory([this](const face::FaceDetectorOptions& options) {
            detectorOptions = options;
            return detector;
        });
        platform::foundation::Bundle::setMain(platform::foundation::Bundle());
        // Lets the storyboard instantiate the liveness classes by name in presentScreen.
        liveness::registerLivenessStoryboardClasses();
    }

    void TearDown() override {
        // Runs first, while root and window still exist, so the dismissal can take place.
        closeScreen();
        root.reset();
        ui::Application::shared().reset();
        window.reset();
        // Lets main-queue work scheduled by the dismissal and releases run before the globals are
        // reset.
        dispatch::RunLoop::main().runUntilIdle();
        // An empty factory drops the lambda that holds this fixture.
        face::FaceDetector::setFactory({});
        // Later tests start with access granted, whatever their own policy was.
        camera::setAuthorizationPolicy(std::make_shared<camera::FixedAuthorizationPolicy>(
            camera::AuthorizationStatus::authorized));
        camera::DeviceRegistry::shared().removeAll();
    }

    // The scene from the kit's storyboard, with `options` and `sorted`, presented on the root.
    void presentScreen(std::optional<std::vector<DetectionOptions>> options,
                       std::optional<bool> sorted = true) {
        auto storyboard = ui::Storyboard::named(
            "Tolvarenzo", platform::foundation::Bundle(TOLVARENZO_BUILD_RESOURCES_DIR));
        // An ASSERT here only returns from this helper; on failure screen stays null and the test
        // continues.
        ASSERT_TRUE(storyboard);
        screen =
            storyboard->instantiate<LivenessCheckViewController>("LivenessCheckViewController");
        ASSERT_TRUE(screen);
        // A fresh recorder for each presentation, so events start empty.
        reports = std::make_shared<ScreenReports>();
        screen->setDelegate(reports);
        screen->setArrayOfDetectOptions(std::move(options));
        screen->setIsDetectionOptionsSorted(sorted);
        screen->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
        root->present(screen, true);
        // Running the main loop to idle lets the animated presentation finish before the test
        // looks at the screen.
        dispatch::RunLoop::main().runUntilIdle();
    }

    // Takes the screen down and lets it go, with its camera.
    void closeScreen() {
        // Dismisses only when something is presented, so calling it twice is harmless.
        if (root && root->presentedViewController()) {
            root->dismiss(false);
            dispatch::RunLoop::main().runUntilIdle();
        }
        // Stopping the session and draining its queue leaves no frame callback pending once the
        // screen is released.
        if (screen && screen->videoCapture()) {
            screen->videoCapture()->captureSession()->stopRunning();
            screen->videoCapture()->queue().drain();
        }
        screen.reset();
        dispatch::RunLoop::main().runUntilIdle();
    }

    // One camera frame, 0.2 s after the last, judged with `outcome`; returns once the
    // screen has handled the detector's answer. False when no session took the frame.
    bool frame(std::optional<std::vector<face::Face>> faces) {
        // The answer is queued before the frame is pushed, so the detector has it ready when the
        // frame is judged.
        detector->enqueue({std::move(faces), std::nullopt});
        return frameWithoutOutcome();
    }
    bool frameWithoutOutcome() {
        const bool taken = pushOnly();
        dispatch::RunLoop::main().runUntilIdle();
        return taken;
    }
    // Pushes a frame and waits until the camera queue has handed it on, leaving the
    // detector's answer queued on main.
    bool pushOnly() {
        // Timestamps start at 1.0 and step 0.2 s, so the first frame is at 1.2 s and the second at
        // 1.4 s, on a 600 timescale.
        pts_ += 0.2;
        const auto when = camera::MediaTime::fromSeconds(pts_, 600);
        // With no picture set, the source pushes a plain frame; taken reports whether a session
        // took it.
        const bool taken = picture.empty() ? source->pushSolid(when) : source->push(picture, when);
        // Drains only when the screen has a capture; before presentation, only the push happens.
        if (screen && screen->videoCapture()) {
            screen->videoCapture()->queue().drain();
        }
        return taken;
    }
    bool oneFace(face::Face f = faceWith()) { return frame(std::vector<face::Face>{f}); }

    std::string text(const std::shared_ptr<ui::Label>& label) const {
        return label && label->text() ? *label->text() : std::string("<none>");
    }
    bool panelShown() const {
        // True only when both the error view and the blurry view are visible.
        return !screen->errorView()->isHidden() && !screen->blurryView()->isHidden();
    }
    // Requires a presented screen with a video capture; neither is checked.
    bool cameraRunning() const { return screen->videoCapture()->captureSession()->isRunning(); }

    // Declared before clockScope, so the clock exists when the scope is built; the scope keeps it
    // in force from SetUp through TearDown.
    std::shared_ptr<dispatch::ManualClock> clock = std::make_shared<dispatch::ManualClock>();
    dispatch::ClockScope clockScope{clock};
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<camera::ManualFrameSource> source;
    std::shared_ptr<camera::CaptureDevice> frontCamera;
    std::shared_ptr<camera::ScriptedAuthorizationPolicy> authorization;
    std::shared_ptr<face::ScriptedFaceDetector> detector;
    // Empty until the screen creates a detector through the factory.
    std::optional<face::FaceDetectorOptions> detectorOptions;
    std::shared_ptr<LivenessCheckViewController> screen;
    std::shared_ptr<ScreenReports> reports;
    // What the camera shows; a plain grey frame when empty.
    ui::Bitmap picture;

  private:
    double pts_ = 1.0;
};

}  // namespace tolvarenzo::testing
