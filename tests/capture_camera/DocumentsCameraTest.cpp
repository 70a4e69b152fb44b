/*
 * UI tests for the documents camera screen, driven through a real window, storyboard, manual frame
 * source and manual main clock. The fixture presents the scene and waits until camera preparation
 * ends in a preview or an error, then pushes one frame. Each test then taps buttons and calls
 * settle, which drains the photo queue and then the main run loop, before checking the screen, the
 * delegate recorder, haptics or pixels. Because the main clock is manual, timed pauses end only
 * when a test advances it. The tests cover the side sequence per document type, repeated and
 * failed presses, torch, close, orientation and lifecycle, camera release when the screen goes,
 * unprepared cameras, and the blur overlay's layout, mask and rendering.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "CaptureCameraSupport.h"
#include "tolvarenzo/capture/DocumentsCameraViewController.h"
#include "tolvarenzo/liveness/BlurView.h"
#include "tolvarenzo/platform/camera/VideoPreviewLayer.h"
#include "tolvarenzo/platform/dispatch/Clock.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/foundation/Console.h"
#include "tolvarenzo/platform/graphics/BezierPath.h"
#include "tolvarenzo/platform/graphics/Layer.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/DeviceOrientation.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/FeedbackGenerator.h"
#include "tolvarenzo/platform/ui/Snapshot.h"
#include "tolvarenzo/platform/ui/Storyboard.h"
#include "tolvarenzo/platform/ui/VisualEffectView.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo::testing {
namespace {

namespace graphics = platform::graphics;
using camera::DevicePosition;
using Side = DocumentSideEnum;
using Type = DocumentTypeEnum;

// Because of host byte order, this is stored as bytes 0x28, 0xc8, 0xf0, 0xff, and the snapshot
// test checks those first three.
constexpr std::uint32_t kCameraColour = 0xfff0c828u;  // BGRA: a vivid orange-yellow

// Reads the storyboard JSON from the build's resource folder. If the file cannot be opened the
// text is empty, and the later JSON parse throws.
std::string storyboardText() {
    std::ifstream in(std::string(TOLVARENZO_BUILD_RESOURCES_DIR) + "/Tolvarenzo.storyboard.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A landscape phone window over a plain root screen, a rear camera fed by hand (with a
// torch when asked), camera access granted and the main clock stopped. Texts show as their
// keys (the host bundle has none).
class DocumentsCameraTest : public CameraEnvironment {
  protected:
    // The base SetUp runs first, for the registry and access. The 844x390 window gives a landscape
    // phone size. Orientation is set to unknown so a test can see that the screen itself sets
    // landscape. The storyboard class must be registered before any scene is instantiated.
    void SetUp() override {
        CameraEnvironment::SetUp();
        ui::Application::shared().reset();
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 844, 390});
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // An empty main bundle makes labels show their keys, which is the text the tests compare
        // against.
        platform::foundation::Bundle::setMain(platform::foundation::Bundle());
        ui::FeedbackRecorder::shared().clear();
        ui::setCurrentDeviceOrientation(ui::DeviceOrientation::unknown);
        DocumentsCameraViewController::registerStoryboardClass();
    }

    // The screen is dismissed first so that its disappearance stops the camera. The photo queue is
    // drained so no pending completion reaches the screen after it is released. The screen, root,
    // application and window are released in that order, and the base TearDown runs last.
    void TearDown() override {
        if (root && root->presentedViewController()) {
            root->dismiss(false);
            dispatch::RunLoop::main().runUntilIdle();
        }
        if (screen && screen->cameraController()->photoOutput()) {
            screen->cameraController()->photoOutput()->photoQueue().drain();
        }
        screen.reset();
        root.reset();
        ui::Application::shared().reset();
        window.reset();
        CameraEnvironment::TearDown();
    }

    // Only the torch capability is set; the camera is registered as "rear" at the back position.
    void withRearCamera(bool torch = false) {
        camera::DeviceCapabilities capabilities;
        capabilities.hasTorch = torch;
        rear = addCamera("rear", DevicePosition::back, capabilities);
    }

    // The scene (from `json`, else the kit's storyboard), set up and presented; returns once
    // the camera preparation has been answered and the camera shows a frame.
    void present(std::optional<Type> type, std::optional<std::optional<Side>> side = std::nullopt,
                 bool withDelegate = true, std::optional<std::string> json = std::nullopt) {
        auto storyboard =
            json ? ui::Storyboard::fromJson(*json)
                 : ui::Storyboard::named(
                       "Tolvarenzo", platform::foundation::Bundle(TOLVARENZO_BUILD_RESOURCES_DIR));
        // A fatal assertion here returns only from this helper; the calling test goes on, and its
        // later ASSERTs on `screen` stop it.
        ASSERT_TRUE(storyboard);
        screen =
            storyboard->instantiate<DocumentsCameraViewController>("DocumentsCameraViewController");
        ASSERT_TRUE(screen);
        if (withDelegate) {
            // Without a delegate, `reports` receives nothing from this screen.
            screen->setDelegate(reports);
        }
        screen->setDocumentType(type);
        // `side` is doubly optional. An outer nullopt leaves the screen's default side alone,
        // while an inner nullopt explicitly sets the side to none.
        if (side) {
            screen->setDocumentSide(*side);
        }
        screen->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
        root->present(screen, false);
        // Preparation is over once there is either a preview layer or a camera error; both
        // outcomes end the wait.
        ASSERT_TRUE(dispatch::RunLoop::main().runUntil([this] {
            return screen->cameraController()->previewLayer() || screen->cameraError();
        }));
        dispatch::RunLoop::main().runUntilIdle();
        // One frame is pushed only when a rear camera exists. frames_ is pre-incremented, so
        // presents within one test give frames the times 1, 2, 3 and so on.
        if (rear.source) {
            rear.source->push(solidBitmap(1920, 1080, kCameraColour),
                              camera::MediaTime::fromSeconds(++frames_, 600));
        }
    }

    // Taps the capture button through the window, the way a touch would reach it, rather than
    // calling its action directly.
    bool press() { return ui::Driver(window).tap(*screen->captureButton()); }
    // Waits until every photograph asked for has reached the screen.
    void settle() {
        // There is no photo output when the camera failed to prepare. Draining the photo queue
        // first posts its completions to main, and the run loop then runs them.
        if (auto output = screen->cameraController()->photoOutput()) {
            output->photoQueue().drain();
        }
        dispatch::RunLoop::main().runUntilIdle();
    }
    std::string directions() const {
        auto text = screen->directionsLabel()->text();
        return text ? *text : "<none>";
    }
    bool cameraRunning() const {
        auto session = screen->cameraController()->captureSession();
        // Also false when no session was ever made.
        return session && session->isRunning();
    }
    std::vector<std::optional<Side>> sides() const {
        std::vector<std::optional<Side>> out;
        // Returns an empty list while nothing has been captured.
        if (screen->capturedImages()) {
            for (const auto& d : *screen->capturedImages()) {
                out.push_back(d.documentSide);
            }
        }
        return out;
    }
    std::size_t successHaptics() const {
        std::size_t n = 0;
        for (const auto& e : ui::FeedbackRecorder::shared().events()) {
            // Adds one for each success notification event; every other feedback event adds zero.
            n += e == ui::FeedbackEvent{ui::FeedbackEvent::Kind::notification,
                                        static_cast<int>(ui::NotificationFeedbackType::success)};
        }
        return n;
    }

    // The clock is declared before the scope, so it exists when the scope takes it. The scope
    // keeps this manual clock in use for the fixture's lifetime.
    std::shared_ptr<dispatch::ManualClock> clock = std::make_shared<dispatch::ManualClock>();
    dispatch::ClockScope clockScope{clock};
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    TestCamera rear;
    std::shared_ptr<DocumentsCameraViewController> screen;
    // A fresh recorder for each fixture; tests that present more than once replace it so each
    // round starts empty.
    std::shared_ptr<DocumentsRecorder> reports = std::make_shared<DocumentsRecorder>();

  private:
    // Counts frames pushed across every present in one test.
    int frames_ = 0;
};

// Each document type: the directions it shows and the sides it takes before it reports.
struct Journey {
    // Used as the parameterized test's name suffix.
    const char* name;
    std::optional<Type> type;
    // Paired by index with `sides`: entry i is the text expected before side i is taken, so it
    // needs at least as many entries.
    std::vector<std::string> directionsBeforeEach;
    std::vector<Side> sides;
};

class SideSequenceTest : public DocumentsCameraTest,
                         public ::testing::WithParamInterface<Journey> {};

// For each expected side, the test checks the directions, that the delegate is still silent and
// the camera is running, then takes one photo. At the end it checks the single report, the
// document sides, and that the camera has stopped.
TEST_P(SideSequenceTest, TakesEachSideInTurnAndReportsThemOnMain) {
    const auto& p = GetParam();
    withRearCamera();
    present(p.type);
    EXPECT_EQ(*screen->topLabel()->text(),
              "Please get close to the ID/Passport so it would fill the empty area");

    for (std::size_t i = 0; i < p.sides.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(directions(), p.directionsBeforeEach[i]);
        EXPECT_TRUE(reports->events().empty());
        EXPECT_TRUE(cameraRunning());
        ASSERT_TRUE(press());
        settle();
        // Each press followed by settle adds exactly one captured image and one success haptic.
        EXPECT_EQ(sides().size(), i + 1);
        EXPECT_EQ(successHaptics(), i + 1);
    }

    // The delegate is told exactly once, on the main thread, only after the last side, and the
    // camera is stopped by then.
    EXPECT_EQ(reports->events(), (std::vector<std::string>{"captured"}));
    EXPECT_TRUE(reports->allOnMain());
    EXPECT_FALSE(cameraRunning());
    const auto documents = reports->documents();
    ASSERT_EQ(documents.size(), p.sides.size());
    for (std::size_t i = 0; i < documents.size(); ++i) {
        EXPECT_EQ(documents[i].documentSide, p.sides[i]);
        ASSERT_TRUE(documents[i].image);
        // The camera's landscape pixels as they came, upright at scale 1.
        EXPECT_EQ(documents[i].image->imageOrientation(), ui::ImageOrientation::up);
        EXPECT_EQ(documents[i].image->scale(), 1.0);
        // The same 1920x1080 as the pushed frame; the frame is neither rotated nor scaled.
        EXPECT_EQ(documents[i].image->size(), (ui::ImageSize{1920, 1080}));
    }

    // Finished: the camera is stopped and the button does nothing more.
    press();
    // The press result is not asserted, because the button may be inert once the capture is
    // finished.
    settle();
    EXPECT_EQ(sides().size(), p.sides.size());
    EXPECT_EQ(reports->events().size(), 1u);
}

// Only the identity card takes two sides, front then back; no type, passport and driving licence
// each take only the front.
INSTANTIATE_TEST_SUITE_P(
    Documents, SideSequenceTest,
    ::testing::Values(Journey{"noType", std::nullopt, {"Scan your ID front face"}, {Side::front}},
                      Journey{"identityCard",
                              Type::id,
                              {"Scan your ID front face", "Scan your ID back face"},
                              {Side::front, Side::back}},
                      Journey{"passport", Type::passport, {"Scan your passport"}, {Side::front}},
                      Journey{"drivingLicense",
                              Type::drivingLicense,
                              {"Scan your Driving front face"},
                              {Side::front}}),
    [](const auto& info) { return std::string(info.param.name); });

// With a preset of back, or an explicit none, a single photograph finishes the capture, and the
// document carries the preset side. The screen is dismissed between rounds, and `reports` is
// replaced for each round.
TEST_F(DocumentsCameraTest, ASideSetBeforehandOtherThanFrontEndsAfterOnePhotograph) {
    withRearCamera();
    for (std::optional<Side> preset : {std::optional<Side>(Side::back), std::optional<Side>()}) {
        SCOPED_TRACE(preset ? "back" : "absent");
        reports = std::make_shared<DocumentsRecorder>();
        present(Type::id, preset);
        ASSERT_TRUE(press());
        settle();
        EXPECT_EQ(reports->events(), (std::vector<std::string>{"captured"}));
        ASSERT_EQ(reports->documents().size(), 1u);
        EXPECT_EQ(reports->documents()[0].documentSide, preset);
        root->dismiss(false);
        dispatch::RunLoop::main().runUntilIdle();
    }
}

TEST_F(DocumentsCameraTest, ASecondPressIsIgnoredUntilTheNextSideIsAnnounced) {
    withRearCamera();
    present(Type::id);

    // Both presses land before settle, yet only one photograph is recorded; the directions then
    // move on to the back.
    ASSERT_TRUE(press());
    ASSERT_TRUE(press());
    settle();
    EXPECT_EQ(sides(), (std::vector<std::optional<Side>>{Side::front}));
    EXPECT_EQ(directions(), "Scan your ID back face");
    EXPECT_TRUE(reports->events().empty());
    EXPECT_TRUE(cameraRunning());

    // The back can be taken at once; the pause that follows the front blocks nothing.
    ASSERT_TRUE(press());
    ASSERT_TRUE(press());
    settle();
    EXPECT_EQ(sides(), (std::vector<std::optional<Side>>{Side::front, Side::back}));
    EXPECT_EQ(reports->events(), (std::vector<std::string>{"captured"}));
    // The pause after the front ends by giving touches back, whatever turned them off.
    screen->view()->setUserInteractionEnabled(false);
    clock->advance(dispatch::Duration(1.4));
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(screen->view()->isUserInteractionEnabled());
    clock->advance(dispatch::Duration(0.1));
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(screen->view()->isUserInteractionEnabled());
}

TEST_F(DocumentsCameraTest, AFailedPhotographRecordsNothingAndTheButtonWorksAgain) {
    withRearCamera();
    present(Type::passport);
    // The first scripted photo fails with an error. The second returns neither image nor error.
    // The two attempts use these results in order, and once both are used up the third press
    // succeeds.
    rear.source->scriptPhoto({std::nullopt, std::nullopt, Error{"test.photo", 1, "blurred"}});
    rear.source->scriptPhoto({std::nullopt, std::nullopt, std::nullopt, true});

    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_TRUE(press());
        settle();
        EXPECT_FALSE(screen->capturedImages());
        EXPECT_EQ(successHaptics(), 0u);
        EXPECT_TRUE(cameraRunning());
    }
    EXPECT_TRUE(reports->events().empty());

    ASSERT_TRUE(press());
    settle();
    EXPECT_EQ(sides(), (std::vector<std::optional<Side>>{Side::front}));
    EXPECT_EQ(reports->events(), (std::vector<std::string>{"captured"}));
}

// The torch button toggles its selected state even with no torch, but the device's torch turns on
// only when the camera has one. The registry is cleared each round because withRearCamera adds
// another "rear".
TEST_F(DocumentsCameraTest, TheTorchButtonFlipsItsStateWithOrWithoutATorch) {
    for (bool torch : {false, true}) {
        SCOPED_TRACE(torch);
        camera::DeviceRegistry::shared().removeAll();
        withRearCamera(torch);
        present(Type::id);
        auto button = screen->torchButton();
        ui::Driver driver(window);

        ASSERT_TRUE(driver.tap(*button));
        EXPECT_TRUE(button->isSelected());
        EXPECT_EQ(rear.device->isTorchActive(), torch);
        ASSERT_TRUE(driver.tap(*button));
        EXPECT_FALSE(button->isSelected());
        EXPECT_FALSE(rear.device->isTorchActive());
        root->dismiss(false);
        dispatch::RunLoop::main().runUntilIdle();
    }
}

// Close reports "closed" only when a delegate is set. The screen does not dismiss itself and keeps
// the camera running, leaving that to the delegate.
TEST_F(DocumentsCameraTest, CloseTellsTheDelegateAndLeavesTheScreenToIt) {
    withRearCamera();
    for (bool withDelegate : {true, false}) {
        SCOPED_TRACE(withDelegate);
        reports = std::make_shared<DocumentsRecorder>();
        present(Type::id, std::nullopt, withDelegate);
        ASSERT_TRUE(ui::Driver(window).tap(*screen->closeButton()));
        dispatch::RunLoop::main().runUntilIdle();
        EXPECT_EQ(reports->events(),
                  withDelegate ? std::vector<std::string>{"closed"} : std::vector<std::string>{});
        EXPECT_EQ(root->presentedViewController(), screen);
        EXPECT_TRUE(cameraRunning());
        root->dismiss(false);
        dispatch::RunLoop::main().runUntilIdle();
    }
}

TEST_F(DocumentsCameraTest, ThePreviewIsLandscapeWhileShownAndTheCameraGoesWithTheScreen) {
    withRearCamera();
    present(Type::id);

    // Presenting turns the orientation from unknown, set in SetUp, to landscapeRight.
    EXPECT_EQ(ui::currentDeviceOrientation(), ui::DeviceOrientation::landscapeRight);
    EXPECT_TRUE(screen->prefersStatusBarHidden());
    auto preview = screen->cameraController()->previewLayer();
    ASSERT_TRUE(preview);
    // The preview is the camera view's first sublayer and fills its bounds.
    EXPECT_EQ(screen->cameraView()->layer()->sublayers().front(), preview);
    EXPECT_EQ(preview->frame(), screen->cameraView()->bounds());
    EXPECT_EQ(preview->videoGravity(), camera::VideoGravity::resizeAspectFill);
    ASSERT_TRUE(preview->connection());
    EXPECT_EQ(preview->connection()->videoOrientation(), camera::VideoOrientation::landscapeRight);
    EXPECT_EQ(screen->cameraView()->backgroundColor(), graphics::Color::black());

    ASSERT_TRUE(press());
    settle();
    ASSERT_EQ(directions(), "Scan your ID back face");

    root->dismiss(false);
    dispatch::RunLoop::main().runUntilIdle();
    // Dismissing returns the orientation to portrait and stops both the session and the frame
    // source.
    EXPECT_EQ(ui::currentDeviceOrientation(), ui::DeviceOrientation::portrait);
    EXPECT_FALSE(cameraRunning());
    EXPECT_FALSE(rear.source->isStarted());

    // Shown again: the camera comes back and the directions start from the front text.
    root->present(screen, false);
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(cameraRunning());
    EXPECT_EQ(directions(), "Scan your ID front face");
    EXPECT_EQ(screen->documentSide(), Side::back);
}

// The screen is loaded but never presented, so releasing it is the only thing that can stop its
// camera.
TEST_F(DocumentsCameraTest, AScreenLetGoStopsItsCamera) {
    withRearCamera();
    // Loaded but never shown, so nothing but its going away stops the camera.
    auto storyboard = ui::Storyboard::named(
        "Tolvarenzo", platform::foundation::Bundle(TOLVARENZO_BUILD_RESOURCES_DIR));
    ASSERT_TRUE(storyboard);
    screen =
        storyboard->instantiate<DocumentsCameraViewController>("DocumentsCameraViewController");
    ASSERT_TRUE(screen);
    screen->loadViewIfNeeded();
    // Waits up to 10 s of run-loop time for loading alone to start the camera.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return cameraRunning(); },
                                                   dispatch::Duration(10)));
    // The session and a weak reference are taken before the reset, so both can be checked after
    // the screen is gone.
    auto session = screen->cameraController()->captureSession();
    std::weak_ptr<DocumentsCameraViewController> gone = screen;

    screen.reset();
    dispatch::RunLoop::main().runUntilIdle();

    // An expired weak pointer shows that nothing else kept the screen alive.
    ASSERT_TRUE(gone.expired());
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(rear.source->isStarted());
}

TEST_F(DocumentsCameraTest, AScreenThatWentBeforeItsCameraCameUpStopsItWhenItComes) {
    withRearCamera();
    auto storyboard = ui::Storyboard::named(
        "Tolvarenzo", platform::foundation::Bundle(TOLVARENZO_BUILD_RESOURCES_DIR));
    ASSERT_TRUE(storyboard);
    screen =
        storyboard->instantiate<DocumentsCameraViewController>("DocumentsCameraViewController");
    ASSERT_TRUE(screen);
    // The camera's preparation waits until the screen has come and gone.
    std::promise<void> release;
    // A blocking task is queued first, so preparation cannot finish until `release` is set. The
    // shared_future keeps the block copyable.
    screen->cameraController()->prepareQueue().async(
        [waiting = release.get_future().share()] { waiting.wait(); });
    root->present(screen, false);
    dispatch::RunLoop::main().runUntilIdle();
    root->dismiss(false);
    dispatch::RunLoop::main().runUntilIdle();
    // Present and dismiss have both run, and preparation is still blocked, so there is no session
    // yet.
    ASSERT_FALSE(screen->cameraController()->captureSession());

    // Preparation is released, and the test waits for the late session to appear.
    release.set_value();
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil(
        [&] { return screen->cameraController()->captureSession() != nullptr; },
        dispatch::Duration(10)));
    dispatch::RunLoop::main().runUntilIdle();

    // The session came up after the screen had gone, so it must not be left running.
    EXPECT_FALSE(cameraRunning());
    EXPECT_FALSE(rear.source->isStarted());
}

// A camera that cannot be prepared is shown on the screen, whose button then does nothing.
struct Unprepared {
    const char* name;
    bool camera;
    camera::AuthorizationStatus access;
    CameraError error;
};

class UnpreparedCameraTest : public DocumentsCameraTest,
                             public ::testing::WithParamInterface<Unprepared> {};

// Neither a missing camera nor denied access lets preparation finish. The console gets exactly one
// line, the error's description; the screen shows the error and disables the button, and a press
// records nothing.
TEST_P(UnpreparedCameraTest, IsShownOnTheScreenAndPrinted) {
    const auto& p = GetParam();
    if (p.camera) {
        withRearCamera();
    }
    // Set before presenting, so preparation sees this status.
    authorization->setStatus(camera::MediaType::video, p.access);
    platform::foundation::ConsoleCapture console;

    present(Type::id);

    EXPECT_EQ(console.lines(), (std::vector<std::string>{makeError(p.error).description()}));
    ASSERT_TRUE(screen->cameraError());
    EXPECT_EQ(kindOf(screen->cameraError()), p.error);
    EXPECT_EQ(directions(), "The camera could not be started");
    EXPECT_FALSE(screen->captureButton()->isEnabled());
    EXPECT_FALSE(screen->cameraController()->previewLayer());
    // The tap result is not asserted, because the button is disabled.
    press();
    settle();
    EXPECT_FALSE(screen->capturedImages());
    EXPECT_TRUE(reports->events().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UnpreparedCameraTest,
    ::testing::Values(Unprepared{"noCamera", false, camera::AuthorizationStatus::authorized,
                                 CameraError::noCamerasAvailable},
                      Unprepared{"accessDenied", true, camera::AuthorizationStatus::denied,
                                 CameraError::cameraAccessDenied}),
    [](const auto& info) { return std::string(info.param.name); });

// Three forced layout passes must leave a single blur overlay, not one per pass. Resizing the
// window to 1000x460 must keep that overlay matched to the blur view's new bounds.
TEST_F(DocumentsCameraTest, EveryLayoutPassKeepsOneBlurOverlayTheSizeOfTheBlurView) {
    withRearCamera();
    present(Type::id);
    auto blur = screen->blurView();
    for (int pass = 0; pass < 3; ++pass) {
        screen->view()->setNeedsLayout();
        screen->view()->layoutIfNeeded();
    }
    EXPECT_EQ(ui::Driver::find<ui::VisualEffectView>(*blur).size(), 1u);
    EXPECT_EQ(screen->view()->semanticContentAttribute(),
              ui::SemanticContentAttribute::forceRightToLeft);
    EXPECT_DOUBLE_EQ(blur->alpha(), 0.9);
    auto windowLayer = screen->layerView()->layer();
    EXPECT_EQ(windowLayer->cornerRadius(), 6);
    EXPECT_EQ(windowLayer->borderColor(), graphics::Color::white());
    EXPECT_EQ(windowLayer->borderWidth(), 1);

    window->setFrame(ui::Rect{0, 0, 1000, 460});
    window->layoutIfNeeded();
    auto overlays = ui::Driver::find<ui::VisualEffectView>(*blur);
    ASSERT_EQ(overlays.size(), 1u);
    // 1000 is the new window width, so the blur view spans the full width.
    EXPECT_EQ(blur->bounds().size.width, 1000);
    EXPECT_EQ(overlays[0]->frame(), blur->bounds());
}

TEST_F(DocumentsCameraTest, TheClearWindowIsCutWhereTheImageViewIsSeenFromTheBlurView) {
    withRearCamera();
    // A surround that starts 60 points down: the window's frame in its own superview is not
    // where it lies in the blur view.
    auto json = nlohmann::json::parse(storyboardText());
    // Gives the blurView's first storyboard constraint a constant of 60, so the blur view starts
    // 60 points down, as checked below.
    for (auto& node : json["scenes"]["DocumentsCameraViewController"]["view"]["subviews"]) {
        if (node["id"] == "blurView") {
            node["constraints"][0]["constant"] = 60;
        }
    }
    present(Type::id, std::nullopt, true, json.dump());
    screen->view()->layoutIfNeeded();

    auto blur = screen->blurView();
    auto window = screen->layerView();
    ASSERT_EQ(blur->frame().origin.y, 60);
    // The mask is a shape layer with the even-odd rule, holding the blur view's bounds plus the
    // window's rectangle. The area covered twice is left out, which cuts the clear hole.
    auto mask = std::dynamic_pointer_cast<graphics::ShapeLayer>(blur->layer()->mask());
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->frame(), blur->bounds());
    EXPECT_EQ(mask->fillRule(), graphics::FillRule::evenOdd);
    auto expected = graphics::BezierPath::withRect(blur->bounds());
    ui::Rect hole = window->frame();
    // The layer view's frame is in its own superview's coordinates, so it is moved into the blur
    // view's coordinates by subtracting the 60-point offset; a window at y=100 becomes y=40.
    hole.origin.y -= 60;
    expected.append(graphics::BezierPath::withRect(hole));
    ASSERT_TRUE(mask->path());
    EXPECT_EQ(mask->path()->elements(), expected.elements());
}

TEST_F(DocumentsCameraTest, TheCameraShowsClearlyInTheWindowAndDimmedAround) {
    withRearCamera();
    present(Type::id);
    dispatch::RunLoop::main().runUntilIdle();
    // The snapshot is also written under the temp directory for inspection; the checks use the
    // picture in memory.
    auto picture = ui::snapshot(*window);
    ASSERT_TRUE(picture);
    const auto dir = std::filesystem::temp_directory_path() / "tolvarenzo-capture-camera";
    std::filesystem::create_directories(dir);
    ui::writeSnapshot(*window, (dir / "documents-camera.png").string());

    const ui::Bitmap& pixels = picture->bitmap();
    // A nil target converts the clear window's bounds into window coordinates, which match the
    // snapshot's pixels.
    const ui::Rect clear = screen->layerView()->convertTo(screen->layerView()->bounds(), nullptr);
    auto at = [&](double x, double y) { return pixels.pixel(int(x), int(y)); };
    // Inside the window: the camera's colour as it is.
    const std::uint8_t* inside =
        at(clear.origin.x + clear.size.width / 2, clear.origin.y + clear.size.height / 2);
    // Bytes are B, G, R, each allowed within 10 of the frame's colour.
    EXPECT_NEAR(inside[0], 0x28, 10);
    EXPECT_NEAR(inside[1], 0xc8, 10);
    EXPECT_NEAR(inside[2], 0xf0, 10);
    // Around it, away from the labels and buttons: the same picture, darkened.
    const std::uint8_t* around = at(clear.origin.x + 40, clear.origin.y + clear.size.height + 8);
    // Red and green must fall below three quarters of the inside values: 240*3/4 = 180 and 200*3/4
    // = 150.
    EXPECT_LT(around[2], inside[2] * 3 / 4);
    EXPECT_LT(around[1], inside[1] * 3 / 4);
}

}  // namespace
}  // namespace tolvarenzo::testing
