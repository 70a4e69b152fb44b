/*
 * Tests TolvarenzoCameraController against simulated cameras from CameraEnvironment. prepare does
 * its work on the controller's prepare queue: it checks or asks for camera access, picks a rear
 * camera, else a front one, builds a session with that camera's input and a JPEG photo output, and
 * starts it. It then publishes the session on the main thread just before calling the completion.
 * Preview display and photo capture need that published session. The tests cover the camera
 * choice, each preparation failure, asking for access, the timing of publication, repeated,
 * overtaken and abandoned preparations, preview layout, photo orientation, bad photos and how
 * capture completions are kept.
 */
#include <gtest/gtest.h>

#include "CaptureCameraSupport.h"
#include "tolvarenzo/platform/camera/CameraError.h"
#include "tolvarenzo/platform/camera/CaptureInput.h"
#include "tolvarenzo/platform/camera/VideoPreviewLayer.h"
#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo::testing {
namespace {

using camera::DevicePosition;

// What a preparation completion saw: how many times it ran, whether every run was on the main
// thread, and the last error passed.
struct Outcome {
    int calls = 0;
    bool onMain = true;
    std::optional<Error> error;
};

class CameraControllerTest : public CameraEnvironment {
  protected:
    // Prepares and waits for the completion; every call of it is counted.
    std::shared_ptr<Outcome> startPreparing() {
        // Shared, so the completion keeps the Outcome alive whenever it runs. onMain is and-ed, so
        // one off-main call leaves it false for good. The method returns without waiting.
        auto outcome = std::make_shared<Outcome>();
        controller->prepare([outcome](std::optional<Error> error) {
            ++outcome->calls;
            outcome->onMain = outcome->onMain && dispatch::isMainThread();
            outcome->error = std::move(error);
        });
        return outcome;
    }
    Outcome prepare() {
        auto outcome = startPreparing();
        // After the first call, running until idle lets a second call happen and be counted, so
        // the check below proves the completion ran exactly once.
        EXPECT_TRUE(dispatch::RunLoop::main().runUntil([&] { return outcome->calls > 0; }));
        dispatch::RunLoop::main().runUntilIdle();
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_TRUE(outcome->onMain);
        return *outcome;
    }
    bool running() const {
        // False until a session has been published.
        return controller->captureSession() && controller->captureSession()->isRunning();
    }
    // Waits until every photograph asked for so far has been handed on.
    void settlePhotos() {
        if (controller->photoOutput()) {
            // Drains the queue the photo output works on. Running the main loop until idle
            // afterwards also runs anything that was queued there.
            controller->photoOutput()->photoQueue().drain();
        }
        dispatch::RunLoop::main().runUntilIdle();
    }

    // A fresh controller for each test; some tests replace or bypass it.
    std::shared_ptr<TolvarenzoCameraController> controller = TolvarenzoCameraController::make();
};

// Which camera feeds the session for a given set of cameras.
struct CameraSpec {
    const char* id;
    DevicePosition position;
    camera::DeviceType type = camera::DeviceType::builtInWideAngleCamera;
};
struct Choice {
    const char* name;
    std::vector<CameraSpec> cameras;
    std::optional<CameraError> error;
    std::optional<CameraPosition> position;
    const char* feeding;  // the session's camera; null for none
};

class CameraChoiceTest : public CameraControllerTest,
                         public ::testing::WithParamInterface<Choice> {};

TEST_P(CameraChoiceTest, TakesTheRearCameraElseTheFrontOne) {
    const auto& p = GetParam();
    std::vector<TestCamera> cameras;
    // Cameras are registered in the order listed. lastRearWins shows that the order decides
    // between two rear cameras.
    for (const auto& wanted : p.cameras) {
        cameras.push_back(makeCamera(wanted.id, wanted.position, {1920, 1080}, {},
                                     camera::VideoOrientation::portrait, wanted.type));
        camera::DeviceRegistry::shared().add(cameras.back().device);
        // Discovery puts every rear camera back to continuous auto-focus.
        cameras.back().device->lockForConfiguration();
        // Locking focus first means continuousAutoFocus afterwards proves that preparation set it.
        cameras.back().device->setFocusMode(camera::FocusMode::locked);
        cameras.back().device->unlockForConfiguration();
    }

    const Outcome outcome = prepare();

    EXPECT_EQ(kindOf(outcome.error), p.error);
    EXPECT_EQ(running(), !p.error);
    EXPECT_EQ(controller->currentCameraPosition(), p.position);
    // A session is asserted for every case, including the three with noCamerasAvailable.
    ASSERT_TRUE(controller->captureSession());
    auto device = controller->captureSession()->videoDevice();
    // Compares unique identifiers; the empty string stands for no camera feeding the session.
    EXPECT_EQ(device ? device->uniqueID() : std::string(), p.feeding ? p.feeding : "");
    for (const auto& c : cameras) {
        SCOPED_TRACE(c.device->uniqueID());
        // Only the chosen camera's source may be started.
        EXPECT_EQ(c.source->isStarted(), device == c.device);
        if (c.device == controller->rearCamera()) {
            EXPECT_EQ(c.device->focusMode(), camera::FocusMode::continuousAutoFocus);
        }
    }
    // On success, exactly one prepared photo setting, in JPEG, and the photo output belongs to the
    // published session.
    if (!p.error) {
        ASSERT_TRUE(controller->photoOutput());
        ASSERT_EQ(controller->photoOutput()->preparedPhotoSettingsArray().size(), 1u);
        EXPECT_EQ(controller->photoOutput()->preparedPhotoSettingsArray()[0].format,
                  camera::VideoCodec::jpeg);
        EXPECT_EQ(controller->photoOutput()->session(), controller->captureSession());
    }
}

// onlyExternal and noPosition show that an external device type and an unspecified position are
// never picked, so they count as having no camera.
INSTANTIATE_TEST_SUITE_P(
    Cameras, CameraChoiceTest,
    ::testing::Values(Choice{"frontAndRear",
                             {{"front", DevicePosition::front}, {"rear", DevicePosition::back}},
                             std::nullopt,
                             CameraPosition::rear,
                             "rear"},
                      Choice{"frontOnly",
                             {{"front", DevicePosition::front}},
                             std::nullopt,
                             CameraPosition::front,
                             "front"},
                      Choice{"lastRearWins",
                             {{"rear1", DevicePosition::back},
                              {"front", DevicePosition::front},
                              {"rear2", DevicePosition::back}},
                             std::nullopt,
                             CameraPosition::rear,
                             "rear2"},
                      Choice{"none", {}, CameraError::noCamerasAvailable, std::nullopt, nullptr},
                      Choice{"onlyExternal",
                             {{"usb", DevicePosition::back, camera::DeviceType::external}},
                             CameraError::noCamerasAvailable,
                             std::nullopt,
                             nullptr},
                      Choice{"noPosition",
                             {{"odd", DevicePosition::unspecified}},
                             CameraError::noCamerasAvailable,
                             std::nullopt,
                             nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Failures of the preparation: each reaches the completion, and the session never runs.
struct Failure {
    const char* name;
    // Sets up the environment for one failure. rear is passed by reference so a case can replace
    // it, and holders keeps sessions that occupy a device alive through the test.
    std::function<void(CameraEnvironment&, TestCamera& rear, TestCamera& front,
                       std::vector<std::shared_ptr<camera::CaptureSession>>& holders)>
        arrange;
    Error expected;
    // Whether a session is expected to exist after the failure.
    bool madeSession;
};

class PreparationFailureTest : public CameraControllerTest,
                               public ::testing::WithParamInterface<Failure> {};

// A second session holding an input on the device, so the controller cannot add its own input for
// it.
std::shared_ptr<camera::CaptureSession> holding(const std::shared_ptr<camera::CaptureDevice>& d) {
    auto session = camera::CaptureSession::make();
    session->addInput(camera::DeviceInput::make(d).value());
    return session;
}

TEST_P(PreparationFailureTest, ReachesTheCompletionAndLeavesTheSessionStopped) {
    const auto& p = GetParam();
    auto rear = makeCamera("rear", DevicePosition::back);
    auto front = makeCamera("front", DevicePosition::front);
    std::vector<std::shared_ptr<camera::CaptureSession>> holders;
    // Runs before prepare, so the registry, the sources and the authorization policy are already
    // in place.
    p.arrange(*this, rear, front, holders);

    const Outcome outcome = prepare();

    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, p.expected);
    EXPECT_FALSE(running());
    EXPECT_EQ(controller->captureSession() != nullptr, p.madeSession);
    EXPECT_FALSE(rear.source->isStarted());
    EXPECT_FALSE(front.source->isStarted());
    // Nothing to show and nothing to take.
    ui::View view(ui::Rect{0, 0, 200, 100});
    EXPECT_EQ(kindOf(controller->displayPreview(view)), CameraError::captureSessionIsMissing);
    EXPECT_TRUE(view.layer()->sublayers().empty());
    PhotoRecorder photos;
    controller->captureImage(photos.completion());
    EXPECT_FALSE(controller->hasPhotoCaptureCompletion());
}

// Distinct codes let the tests tell that the device's own error reached the completion unchanged.
const Error lockRefused{"test.camera", 7, "locked elsewhere"};
const Error cannotOpen{"test.camera", 9, "no such device"};

INSTANTIATE_TEST_SUITE_P(
    Errors, PreparationFailureTest,
    ::testing::Values(
        Failure{"rearInputRefused",
                [](CameraEnvironment&, TestCamera& rear, TestCamera& front, auto& holders) {
                    // A front camera is registered too, yet a refused rear input fails the
                    // preparation rather than falling back to the front one.
                    camera::DeviceRegistry::shared().add(front.device);
                    camera::DeviceRegistry::shared().add(rear.device);
                    holders.push_back(holding(rear.device));
                },
                makeError(CameraError::inputsAreInvalid), true},
        Failure{"frontInputRefused",
                [](CameraEnvironment&, TestCamera&, TestCamera& front, auto& holders) {
                    camera::DeviceRegistry::shared().add(front.device);
                    holders.push_back(holding(front.device));
                },
                makeError(CameraError::inputsAreInvalid), true},
        Failure{"photoOutputRefused",
                [](CameraEnvironment&, TestCamera& rear, TestCamera&, auto&) {
                    camera::DeviceCapabilities videoOnly;
                    videoOnly.stillPhotos = false;
                    // A rear camera without still photos, so the photo output cannot be attached
                    // and the result is invalidOperation.
                    rear = makeCamera("rear", DevicePosition::back, {1920, 1080}, videoOnly);
                    camera::DeviceRegistry::shared().add(rear.device);
                },
                makeError(CameraError::invalidOperation), true},
        Failure{"rearLockRefused",
                [](CameraEnvironment&, TestCamera& rear, TestCamera&, auto&) {
                    camera::DeviceRegistry::shared().add(rear.device);
                    rear.device->setLockFailure(lockRefused);
                },
                lockRefused, true},
        Failure{"rearCannotOpen",
                [](CameraEnvironment&, TestCamera& rear, TestCamera& front, auto&) {
                    camera::DeviceRegistry::shared().add(rear.device);
                    camera::DeviceRegistry::shared().add(front.device);
                    rear.source->setOpenError(cannotOpen);
                },
                cannotOpen, true},
        Failure{"accessDenied",
                [](CameraEnvironment& env, TestCamera& rear, TestCamera&, auto&) {
                    camera::DeviceRegistry::shared().add(rear.device);
                    auto policy = std::make_shared<camera::ScriptedAuthorizationPolicy>();
                    // Denied, restricted and a refused request all end in cameraAccessDenied
                    // before any session is made.
                    policy->setStatus(camera::MediaType::video,
                                      camera::AuthorizationStatus::denied);
                    camera::setAuthorizationPolicy(policy);
                    (void)env;
                },
                makeError(CameraError::cameraAccessDenied), false},
        Failure{"accessRestricted",
                [](CameraEnvironment&, TestCamera& rear, TestCamera&, auto&) {
                    camera::DeviceRegistry::shared().add(rear.device);
                    camera::setAuthorizationPolicy(
                        std::make_shared<camera::FixedAuthorizationPolicy>(
                            camera::AuthorizationStatus::restricted));
                },
                makeError(CameraError::cameraAccessDenied), false},
        Failure{"accessRefusedWhenAsked",
                [](CameraEnvironment&, TestCamera& rear, TestCamera&, auto&) {
                    camera::DeviceRegistry::shared().add(rear.device);
                    auto policy = std::make_shared<camera::ScriptedAuthorizationPolicy>();
                    policy->setRequestAnswer(false);
                    camera::setAuthorizationPolicy(policy);
                },
                makeError(CameraError::cameraAccessDenied), false}),
    [](const auto& info) { return std::string(info.param.name); });

// An undecided status leads to exactly one request, and a grant lets the preparation go on to a
// running session.
TEST_F(CameraControllerTest, AnUndecidedAccessIsAskedForOnceAndAGrantPrepares) {
    auto rear = addCamera("rear", DevicePosition::back);
    authorization->setStatus(camera::MediaType::video, camera::AuthorizationStatus::notDetermined);
    authorization->setRequestAnswer(true);

    const Outcome outcome = prepare();

    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(authorization->requestCount(), 1);
    EXPECT_TRUE(running());
    EXPECT_TRUE(rear.source->isStarted());
}

TEST_F(CameraControllerTest, TheSessionIsPublishedOnMainJustBeforeTheCompletion) {
    auto rear = addCamera("rear", DevicePosition::back);
    auto outcome = startPreparing();
    // Runs only the background part; the main loop has not run, so nothing is published yet.
    controller->prepareQueue().drain();

    // The camera already runs, but main has not been told: nothing can be shown or taken.
    EXPECT_TRUE(rear.source->isStarted());
    EXPECT_FALSE(controller->captureSession());
    EXPECT_FALSE(controller->currentCameraPosition());
    PhotoRecorder photos;
    controller->captureImage(photos.completion());
    EXPECT_FALSE(controller->hasPhotoCaptureCompletion());
    ui::View view(ui::Rect{0, 0, 100, 100});
    EXPECT_EQ(kindOf(controller->displayPreview(view)), CameraError::captureSessionIsMissing);
    EXPECT_EQ(outcome->calls, 0);

    // Running main publishes the session and then calls the completion, once.
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_FALSE(outcome->error);
    EXPECT_TRUE(running());
    EXPECT_EQ(controller->rearCamera(), rear.device);
    ASSERT_TRUE(controller->rearCameraInput());
    EXPECT_EQ(controller->rearCameraInput()->device(), rear.device);
    // Only a rear camera was registered, so no front input exists.
    EXPECT_FALSE(controller->frontCameraInput());
}

TEST_F(CameraControllerTest, ASecondPreparationStopsTheFirstSessionAndFreesItsCamera) {
    auto rear = addCamera("rear", DevicePosition::back);
    // Access is reset to authorized and the controller remade on each pass. The second preparation
    // must stop the first session and empty its inputs, even when it is then denied.
    for (bool deniedTheSecondTime : {false, true}) {
        SCOPED_TRACE(deniedTheSecondTime);
        authorization->setStatus(camera::MediaType::video, camera::AuthorizationStatus::authorized);
        controller = TolvarenzoCameraController::make();
        ASSERT_FALSE(prepare().error);
        auto first = controller->captureSession();
        if (deniedTheSecondTime) {
            authorization->setStatus(camera::MediaType::video, camera::AuthorizationStatus::denied);
        }

        const Outcome again = prepare();

        EXPECT_FALSE(first->isRunning());
        EXPECT_TRUE(first->inputs().empty());
        if (deniedTheSecondTime) {
            EXPECT_EQ(kindOf(again.error), CameraError::cameraAccessDenied);
            EXPECT_FALSE(controller->captureSession());
            EXPECT_FALSE(rear.source->isStarted());
            continue;
        }
        EXPECT_FALSE(again.error);
        auto second = controller->captureSession();
        ASSERT_TRUE(second);
        EXPECT_NE(second, first);
        EXPECT_TRUE(second->isRunning());
        EXPECT_EQ(second->videoDevice(), rear.device);
        // Stopped so the rear camera is free for the next pass.
        second->stopRunning();
    }
}

TEST_F(CameraControllerTest, APreparationOvertakenBeforeItFinishedReportsTheSessionMissing) {
    auto rear = addCamera("rear", DevicePosition::back);
    // Two preparations queued back to back. The overtaken one still gets exactly one completion,
    // with captureSessionIsMissing, while the later one publishes a running session.
    auto first = startPreparing();
    auto second = startPreparing();
    EXPECT_TRUE(
        dispatch::RunLoop::main().runUntil([&] { return first->calls > 0 && second->calls > 0; }));
    dispatch::RunLoop::main().runUntilIdle();

    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(kindOf(first->error), CameraError::captureSessionIsMissing);
    EXPECT_EQ(second->calls, 1);
    EXPECT_FALSE(second->error);
    EXPECT_TRUE(running());
    EXPECT_EQ(controller->captureSession()->videoDevice(), rear.device);
}

TEST_F(CameraControllerTest, ThePreviewFillsTheViewInLandscapeBehindWhatIsThere) {
    addCamera("rear", DevicePosition::back);
    ui::View view(ui::Rect{30, 20, 400, 300});
    auto existing = std::make_shared<platform::graphics::Layer>();
    view.layer()->addSublayer(existing);
    // Before preparation there is no session, so the preview is refused.
    EXPECT_EQ(kindOf(controller->displayPreview(view)), CameraError::captureSessionIsMissing);
    ASSERT_FALSE(prepare().error);

    // An empty optional means the preview was added.
    EXPECT_FALSE(controller->displayPreview(view));

    auto preview = controller->previewLayer();
    ASSERT_TRUE(preview);
    ASSERT_EQ(view.layer()->sublayers().size(), 2u);
    // Inserted at index 0, behind the layer already there.
    EXPECT_EQ(view.layer()->sublayers()[0], preview);
    EXPECT_EQ(preview->session(), controller->captureSession());
    EXPECT_EQ(preview->videoGravity(), camera::VideoGravity::resizeAspectFill);
    ASSERT_TRUE(preview->connection());
    EXPECT_EQ(preview->connection()->videoOrientation(), camera::VideoOrientation::landscapeRight);
    // In the view's own coordinates, wherever the view stands in its superview.
    EXPECT_EQ(preview->frame(), (ui::Rect{0, 0, 400, 300}));
}

// Photographs come back as JPEG images tagged with how the camera is held.
struct Held {
    const char* name;
    camera::VideoOrientation mounted;
    ui::ImageOrientation expected;
};

class PhotographTest : public CameraControllerTest, public ::testing::WithParamInterface<Held> {};

TEST_P(PhotographTest, ComesBackAsAnImageWithTheCamerasOrientation) {
    // The camera reports the mounting given by the parameter, which decides the image orientation.
    auto rear = addCamera("rear", DevicePosition::back, {}, GetParam().mounted);
    ASSERT_FALSE(prepare().error);
    // A solid 1920 by 1080 frame. The centre pixel's first three bytes are later checked against
    // the colour's low three bytes, in that order, within 6 to allow for JPEG loss.
    ASSERT_TRUE(rear.source->push(solidBitmap(1920, 1080, 0xff2060c0u),
                                  camera::MediaTime::fromSeconds(1, 600)));
    PhotoRecorder photos;

    controller->captureImage(photos.completion());
    settlePhotos();

    ASSERT_EQ(photos.photos().size(), 1u);
    const auto photo = photos.photos()[0];
    EXPECT_FALSE(photo.error);
    ASSERT_TRUE(photo.image);
    EXPECT_EQ(photo.image->imageOrientation(), GetParam().expected);
    EXPECT_EQ(photo.image->pixelWidth(), 1920);
    EXPECT_EQ(photo.image->pixelHeight(), 1080);
    const std::uint8_t* centre = photo.image->bitmap().pixel(960, 540);
    EXPECT_NEAR(centre[0], 0xc0, 6);
    EXPECT_NEAR(centre[1], 0x60, 6);
    EXPECT_NEAR(centre[2], 0x20, 6);
    EXPECT_EQ(controller->flashMode(), camera::FlashMode::off);
}

// A portrait-mounted camera gives images tagged right, and a landscapeRight one gives images
// tagged up.
INSTANTIATE_TEST_SUITE_P(Mountings, PhotographTest,
                         ::testing::Values(Held{"heldUpright", camera::VideoOrientation::portrait,
                                                ui::ImageOrientation::right},
                                           Held{"mountedLandscape",
                                                camera::VideoOrientation::landscapeRight,
                                                ui::ImageOrientation::up}),
                         [](const auto& info) { return std::string(info.param.name); });

// A photograph that fails, or has nothing usable in it, is an error for the completion.
struct BadPhoto {
    const char* name;
    camera::PhotoOutcome outcome;
    Error expected;
};

class BadPhotoTest : public CameraControllerTest, public ::testing::WithParamInterface<BadPhoto> {};

TEST_P(BadPhotoTest, ReachesTheCompletionAsAnErrorWithoutAnImage) {
    auto rear = addCamera("rear", DevicePosition::back);
    ASSERT_FALSE(prepare().error);
    // The source answers the next photograph with the scripted outcome.
    rear.source->scriptPhoto(GetParam().outcome);
    PhotoRecorder photos;

    controller->captureImage(photos.completion());
    settlePhotos();

    ASSERT_EQ(photos.photos().size(), 1u);
    EXPECT_FALSE(photos.photos()[0].image);
    ASSERT_TRUE(photos.photos()[0].error);
    EXPECT_EQ(*photos.photos()[0].error, GetParam().expected);
}

const Error pipelineBroke{"test.photo", 3, "sensor fault"};

// A pipeline error passes through unchanged; missing or undecodable data both become unknown; an
// empty outcome gives the camera's noFrame error.
INSTANTIATE_TEST_SUITE_P(
    Photographs, BadPhotoTest,
    ::testing::Values(
        BadPhoto{"pipelineError", camera::PhotoOutcome{std::nullopt, std::nullopt, pipelineBroke},
                 pipelineBroke},
        BadPhoto{"noData", camera::PhotoOutcome{std::nullopt, std::nullopt, std::nullopt, true},
                 makeError(CameraError::unknown)},
        BadPhoto{
            "notAnImage",
            camera::PhotoOutcome{std::nullopt, platform::foundation::dataFromString("not a jpeg"),
                                 std::nullopt},
            makeError(CameraError::unknown)},
        BadPhoto{"noFrameYet", camera::PhotoOutcome{},
                 camera::makeCameraError(camera::CameraErrorCode::noFrame)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraControllerTest, TheLastCompletionGetsEveryLaterPhotographAndAStoppedSessionNone) {
    auto rear = addCamera("rear", DevicePosition::back);
    ASSERT_FALSE(prepare().error);
    ASSERT_TRUE(rear.source->pushSolid(camera::MediaTime::fromSeconds(1, 600)));
    PhotoRecorder photos;

    // Each capture is settled before the next, so the tags show each photograph reached the
    // completion that was current for it, in order.
    controller->captureImage(photos.completion("first"));
    settlePhotos();
    controller->captureImage(photos.completion("second"));
    settlePhotos();
    EXPECT_EQ(photos.tags(), (std::vector<std::string>{"first", "second"}));

    // Once the session is stopped, a capture reaches neither the new completion nor the older one.
    controller->captureSession()->stopRunning();
    PhotoRecorder late;
    controller->captureImage(late.completion("late"));
    settlePhotos();
    EXPECT_TRUE(late.photos().empty());
    EXPECT_EQ(photos.photos().size(), 2u);
}

TEST_F(CameraControllerTest, APhotographDeliveredBeforeTheAskReturnsReachesItsCompletion) {
    auto rear = addCamera("rear", DevicePosition::back);
    ASSERT_FALSE(prepare().error);
    ASSERT_TRUE(rear.source->pushSolid(camera::MediaTime::fromSeconds(1, 600)));
    // The photo output calls back inside captureImage. The completion must already be stored when
    // the capture is asked for, so the tag arrives without settling.
    controller->photoOutput()->setDeliversBeforeReturning(true);
    PhotoRecorder photos;

    controller->captureImage(photos.completion("quick"));

    EXPECT_EQ(photos.tags(), std::vector<std::string>{"quick"});
}

TEST_F(CameraControllerTest, APlainControllerWorksAsAHostWritesIt) {
    auto rear = addCamera("rear", DevicePosition::back);
    ui::View view(ui::Rect{0, 0, 400, 300});
    PhotoRecorder photos;
    // Outer optional: whether the completion ran; inner: the error it got.
    std::optional<std::optional<Error>> prepared;
    std::shared_ptr<camera::CaptureSession> session;
    {
        TolvarenzoCameraController controller;
        controller.prepare([&](std::optional<Error> error) {
            prepared = error;
            // Showing the preview from inside the completion works, since the session is published
            // by then.
            EXPECT_FALSE(controller.displayPreview(view));
        });
        ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return prepared.has_value(); }));
        EXPECT_FALSE(*prepared);
        EXPECT_TRUE(controller.previewLayer());
        session = controller.captureSession();
        ASSERT_TRUE(session && session->isRunning());

        ASSERT_TRUE(rear.source->pushSolid(camera::MediaTime::fromSeconds(1, 600)));
        controller.captureImage(photos.completion());
        // Only the photo queue is drained here, with no main-loop run, and the photograph has
        // already arrived.
        controller.photoOutput()->photoQueue().drain();
        ASSERT_EQ(photos.photos().size(), 1u);
        EXPECT_TRUE(photos.photos()[0].image);
    }
    // The controller is gone; remaining main work runs, then the session the test kept is stopped.
    dispatch::RunLoop::main().runUntilIdle();
    session->stopRunning();
}

TEST_F(CameraControllerTest, AControllerThatGoesBeforeItsPreparationEndsLeavesNoCameraRunning) {
    auto rear = addCamera("rear", DevicePosition::back);
    // The controller is destroyed either while preparation is still queued or after it ran but
    // before main published it. Either way the completion still runs with captureSessionIsMissing,
    // and the camera ends stopped.
    for (bool drainedFirst : {false, true}) {
        SCOPED_TRACE(drainedFirst ? "preparation done, not yet published" : "still queued");
        std::optional<std::optional<Error>> prepared;
        {
            TolvarenzoCameraController controller;
            controller.prepare([&](std::optional<Error> error) { prepared = error; });
            if (drainedFirst) {
                controller.prepareQueue().drain();
                ASSERT_TRUE(rear.source->isStarted());
            }
        }
        ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return prepared.has_value(); }));
        dispatch::RunLoop::main().runUntilIdle();
        EXPECT_EQ(kindOf(*prepared), CameraError::captureSessionIsMissing);
        EXPECT_FALSE(rear.source->isStarted());
    }
}

}  // namespace
}  // namespace tolvarenzo::testing
