/*
 * Drives the liveness challenge screen through LivenessEnvironment's scripted camera, face
 * detector, manual clock and report recorder, and checks what the screen shows, counts and
 * reports. Each test presents the screen with a list of challenges, feeds frames whose detector
 * answers it sets through oneFace, frame or enqueueFaces, and advances the clock to move the
 * countdown and the delayed still. In these tests the screen puts the face check first and the
 * smile last, and compares every threshold strictly. The failure paths covered are a time-out,
 * several faces, a lost face, closing, leaving the screen and missing camera access.
 * ClockPacedSource wraps a real frame source so that file and synthetic cameras deliver frames
 * only as the test steps the clock.
 */
#include <gtest/gtest.h>

#include "LivenessTestSupport.h"
#include "tolvarenzo/platform/camera/FileFrameSource.h"
#include "tolvarenzo/platform/camera/SyntheticFrameSource.h"

namespace tolvarenzo::testing {
namespace {

using D = DetectionOptions;

// Adds nothing to LivenessEnvironment; the tests use its screen, detector, clock, report recorder
// and camera helpers.
class ChallengeScreenTest : public LivenessEnvironment {};

// Checks everything set up on load, before any frame: the reordered challenges, the labels and
// hidden overlays, the detector's options and the camera session. The first frame then shows what
// the detector receives.
TEST_F(ChallengeScreenTest, LoadingConnectsTheSceneAndStartsTheFrontCamera) {
    presentScreen(std::vector<D>{D::smile, D::blink, D::singleFaceDetect}, true);

    // The order asked for was smile, blink, face check; the screen keeps the face check first,
    // then the blink, then the smile.
    EXPECT_EQ(screen->detectionOptions(),
              (std::vector<D>{D::singleFaceDetect, D::blink, D::smile}));
    EXPECT_EQ(screen->currentStepEnum(), D::singleFaceDetect);
    // The request label holds the step key exactly as shown, while the keep-steady and Ok texts
    // are plain English.
    EXPECT_EQ(text(screen->requestLabel()), "Tolvarenzo_Step_OneFaceDetectOnly");
    EXPECT_EQ(text(screen->keepSteadyLabel()), "Keep Steady, Don't move a lot");
    EXPECT_EQ(screen->errorOkButton()->titleLabel()->text(), std::optional<std::string>("Ok"));
    // All three overlays start hidden; only the blur view gets content added after loading.
    EXPECT_TRUE(screen->errorView()->isHidden());
    EXPECT_TRUE(screen->blurryView()->isHidden());
    EXPECT_TRUE(screen->faceBlurView()->isHidden());
    // The dark blur overlay is added on the main queue after loading.
    EXPECT_EQ(ui::Driver::find<ui::VisualEffectView>(*screen->blurryView()).size(), 1u);

    // ASSERT stops the test here if the screen never built a detector, so the field reads below
    // cannot touch an empty value.
    ASSERT_TRUE(detectorOptions);
    EXPECT_EQ(detectorOptions->performanceMode, face::PerformanceMode::accurate);
    EXPECT_EQ(detectorOptions->landmarkMode, face::LandmarkMode::all);
    EXPECT_EQ(detectorOptions->classificationMode, face::ClassificationMode::all);
    EXPECT_EQ(detectorOptions->contourMode, face::ContourMode::none);
    EXPECT_FALSE(detectorOptions->isTrackingEnabled);
    EXPECT_DOUBLE_EQ(detectorOptions->minFaceSize, 0.1);

    auto capture = screen->videoCapture();
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->fps(), 5);
    EXPECT_TRUE(cameraRunning());
    // frontCamera is the device the environment registers, and the session must have chosen it.
    EXPECT_EQ(capture->captureSession()->videoDevice(), frontCamera);
    // No key window inset: the small preset.
    EXPECT_EQ(capture->captureSession()->sessionPreset(), camera::SessionPreset::vga640x480);
    ASSERT_TRUE(capture->previewLayer());
    // The preview layer hangs under the camera view's layer and fills its bounds exactly.
    EXPECT_EQ(capture->previewLayer()->superlayer(), screen->cameraView()->layer());
    EXPECT_EQ(capture->previewLayer()->frame(), screen->cameraView()->bounds());

    // Every frame is judged at full resolution, portrait.
    ASSERT_TRUE(oneFace());
    // oneFace sends one frame, so exactly one detector call is recorded. 480 wide by 640 high is
    // the 640x480 preset turned to portrait.
    ASSERT_EQ(detector->calls().size(), 1u);
    EXPECT_EQ(detector->calls()[0].width, 480);
    EXPECT_EQ(detector->calls()[0].height, 640);
    EXPECT_EQ(detector->calls()[0].orientation, ui::ImageOrientation::up);
}

// One full run of three challenges: the face check, the blink that first has to be armed, the
// smile, and then the still taken 0.4 s after the frame that follows.
TEST_F(ChallengeScreenTest, AWholeRunCountsStepsArmsTheBlinkAndTakesTheStillLater) {
    // Capture starts before presenting, so that the options line printed on load is caught.
    platform::foundation::ConsoleCapture console;
    presentScreen(std::vector<D>{D::smile, D::blink, D::singleFaceDetect}, true);
    // The screen prints its reordered options once, in this bracketed form, when it is presented.
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"[singleFaceDetect, blink, smile]"}));
    // There is no countdown until the face check passes.
    EXPECT_FALSE(screen->isTimerRunning());

    ASSERT_TRUE(oneFace());
    // Completed steps are recorded by number: 1 for the face check, and later expectations show 2
    // for the blink and 5 for the smile.
    EXPECT_EQ(screen->completedSteps(), (std::vector<int>{1}));
    // The counter leaves out the face check: two challenges remain, the blink and the smile, so it
    // shows "Step 1/2".
    EXPECT_EQ(text(screen->stepNumberLabel()), "Step 1/2");
    EXPECT_FALSE(screen->stepNumberLabel()->isHidden());
    EXPECT_EQ(text(screen->requestLabel()), "Tolvarenzo_Step_Blink");
    // Passing the face check starts a ten-second countdown, shown as "10".
    EXPECT_EQ(text(screen->timerLabel()), "10");
    EXPECT_TRUE(screen->isTimerRunning());

    // The first closed eye of the screen's life only arms the blink.
    ASSERT_TRUE(oneFace(faceWith(0.1, 0.9)));
    // Only one of the first two values is below 0.4, and that first low value only arms the
    // marker; the blink is not completed.
    EXPECT_EQ(screen->completedSteps(), (std::vector<int>{1}));
    // The armed marker is kept as the string "Blink".
    EXPECT_EQ(screen->initialEyeDetect(), std::optional<std::string>("Blink"));
    // With the marker armed, the next low eye value (here the second value, 0.2) completes the
    // blink.
    ASSERT_TRUE(oneFace(faceWith(0.9, 0.2)));
    EXPECT_EQ(screen->completedSteps(), (std::vector<int>{1, 2}));
    EXPECT_EQ(text(screen->stepNumberLabel()), "Step 2/2");
    EXPECT_EQ(text(screen->requestLabel()), "Tolvarenzo_Step_Smile");

    // The third value, 0.95, is above the 0.8 smile threshold.
    ASSERT_TRUE(oneFace(faceWith(0.9, 0.9, 0.95)));
    // The smile was the last challenge, so needToTakePhoto is set, the counter and timer are
    // hidden and cleared, and the countdown stops. The camera keeps running because the next frame
    // is needed for the still.
    EXPECT_EQ(screen->completedSteps(), (std::vector<int>{1, 2, 5}));
    EXPECT_TRUE(screen->needToTakePhoto());
    EXPECT_TRUE(screen->stepNumberLabel()->isHidden());
    EXPECT_EQ(text(screen->stepNumberLabel()), "");
    EXPECT_TRUE(screen->timerLabel()->isHidden());
    EXPECT_EQ(text(screen->requestLabel()), "Liveness check completed successfully");
    EXPECT_FALSE(screen->isTimerRunning());
    EXPECT_TRUE(cameraRunning());

    // The next frame stops the camera; it is the still, converted 0.4 s later.
    const auto callsBefore = detector->calls().size();
    // This frame is taken as the still instead of being judged, and it stops the camera.
    ASSERT_TRUE(frameWithoutOutcome());
    EXPECT_EQ(detector->calls().size(), callsBefore);
    EXPECT_FALSE(cameraRunning());
    // 0.399 s after that frame nothing has been delivered. One more millisecond reaches 0.4 s, and
    // running the main loop then hands the image over.
    clock->advance(dispatch::Duration(0.399));
    EXPECT_TRUE(reports->images().empty());
    clock->advance(dispatch::Duration(0.001));
    dispatch::RunLoop::main().runUntilIdle();
    ASSERT_EQ(reports->images().size(), 1u);
    // The still keeps the full 480 by 640 portrait size of the judged frames.
    EXPECT_EQ(reports->images()[0].pixelWidth(), 480);
    EXPECT_EQ(reports->images()[0].pixelHeight(), 640);
    // The host is told "captured" once, and only then.
    EXPECT_EQ(reports->events(), (std::vector<std::string>{"captured"}));

    // The still is delivered once: a restarted camera's frames are ignored.
    screen->videoCapture()->captureSession()->startRunning();
    ASSERT_TRUE(frameWithoutOutcome());
    // A full second is well past the 0.4 s delay, so a second still would have arrived by now if
    // the restarted frames counted.
    clock->advance(dispatch::Duration(1));
    EXPECT_EQ(reports->images().size(), 1u);
}

// Even with an empty list and false, the screen adds the face check and the smile, so one
// challenge is counted and the counter reads "Step 1/1".
TEST_F(ChallengeScreenTest, OnlyTheFaceCheckAndTheSmileCountsStepOneOfOne) {
    presentScreen(std::vector<D>{}, false);
    EXPECT_EQ(screen->detectionOptions(), (std::vector<D>{D::singleFaceDetect, D::smile}));
    ASSERT_TRUE(oneFace());
    EXPECT_EQ(text(screen->stepNumberLabel()), "Step 1/1");
    EXPECT_EQ(text(screen->requestLabel()), "Tolvarenzo_Step_Smile");
}

// Each challenge's threshold at its boundary: every comparison is strict.
struct Threshold {
    // Becomes the generated test name's suffix through the lambda in INSTANTIATE_TEST_SUITE_P, so
    // it must be unique and made only of letters, digits and underscores.
    const char* name;
    D challenge;
    face::Face face;
    // Whether this face completes the challenge, which moves the completed-step count from 1 to 2.
    bool passes;
};

// Parameterised over Threshold; each instance presents a screen with one challenge and checks one
// face against it.
class ThresholdTest : public LivenessEnvironment,
                      public ::testing::WithParamInterface<Threshold> {};

TEST_P(ThresholdTest, PassesOnlyBeyondTheBoundary) {
    const auto& p = GetParam();
    presentScreen(std::vector<D>{p.challenge}, true);
    // The face check has to pass first so that the parameter's challenge becomes the current step.
    ASSERT_TRUE(oneFace());
    ASSERT_EQ(screen->currentStepEnum(), p.challenge);
    // The blink needs its marker armed first. faceWith(0.0, 0.0) only arms it, so the count stays
    // at 1 and the parameter's face alone decides.
    if (p.challenge == D::blink) {
        ASSERT_TRUE(oneFace(faceWith(0.0, 0.0)));  // arms the marker
        ASSERT_EQ(screen->completedSteps().size(), 1u);
    }
    ASSERT_TRUE(oneFace(p.face));
    // A count of 1 means only the face check counted; 2 means the parameter's challenge passed
    // too.
    EXPECT_EQ(screen->completedSteps().size(), p.passes ? 2u : 1u);
}

// Each pair sits on a threshold and just past it: yaw -35 for lookRight, +35 for lookLeft, smile
// 0.8, eyes 0.4. The boundary value fails and 0.01 or 0.0001 beyond it passes. A yaw of +80 shows
// lookRight ignores a turn the other way, and the blink passes when either of the first two values
// is below 0.4.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, ThresholdTest,
    ::testing::Values(
        Threshold{"yawMinus35", D::lookRight, faceWith(0.9, 0.9, 0.1, -35.0), false},
        Threshold{"yawMinus35_01", D::lookRight, faceWith(0.9, 0.9, 0.1, -35.01), true},
        Threshold{"lookRightIgnoresLeftTurn", D::lookRight, faceWith(0.9, 0.9, 0.1, 80), false},
        Threshold{"yaw35", D::lookLeft, faceWith(0.9, 0.9, 0.1, 35.0), false},
        Threshold{"yaw35_01", D::lookLeft, faceWith(0.9, 0.9, 0.1, 35.01), true},
        Threshold{"smile0_8", D::smile, faceWith(0.9, 0.9, 0.8), false},
        Threshold{"smile0_8001", D::smile, faceWith(0.9, 0.9, 0.8001), true},
        Threshold{"eyes0_4", D::blink, faceWith(0.4, 0.4), false},
        Threshold{"leftEye0_3999", D::blink, faceWith(0.3999, 0.9), true},
        Threshold{"rightEye0_3999", D::blink, faceWith(0.9, 0.3999), true}),
    [](const auto& info) { return std::string(info.param.name); });

// The countdown steps from 10 to 0 once per second. Reaching 0 fails the run with the panel, and
// the panel's Ok starts it over from the face check.
TEST_F(ChallengeScreenTest, TheTimerCountsDownToZeroThenFailsWithThePanelAndOkStartsOver) {
    presentScreen(std::vector<D>{D::lookLeft}, true);
    ASSERT_TRUE(oneFace());
    // The first entry is read before any advance, so after ten one-second steps "shown" holds
    // eleven entries, "10" down to "0".
    std::vector<std::string> shown{text(screen->timerLabel())};
    for (int i = 0; i < 10; ++i) {
        clock->advance(dispatch::Duration(1));
        shown.push_back(text(screen->timerLabel()));
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}));
    const std::string timeEnded =
        "Time ended, please perform the required action before the time ends";
    // The failure is reported once, with the time-ended message, and the same text goes on the
    // panel.
    EXPECT_EQ(reports->events(), (std::vector<std::string>{"failed: " + timeEnded}));
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(text(screen->errorLabel()), timeEnded);
    EXPECT_FALSE(cameraRunning());
    EXPECT_FALSE(screen->isTimerRunning());
    // A failure resets all progress: no completed steps, step index 0, the face-check request and
    // an empty counter.
    EXPECT_TRUE(screen->completedSteps().empty());
    EXPECT_EQ(screen->currentStep(), 0);
    EXPECT_EQ(text(screen->requestLabel()), "Tolvarenzo_Step_OneFaceDetectOnly");
    EXPECT_EQ(text(screen->stepNumberLabel()), "");
    // Three more seconds change nothing: the timer stays at "0" and no second failure is reported.
    clock->advance(dispatch::Duration(3));
    EXPECT_EQ(text(screen->timerLabel()), "0");
    EXPECT_EQ(reports->events().size(), 1u);

    // Ok hides the panel and the blur and restarts the camera. Passing the face check again gives
    // "Step 1/2", so two challenges are counted for the single lookLeft asked for.
    ASSERT_TRUE(ui::Driver(window).tap(*screen->errorOkButton()));
    EXPECT_TRUE(screen->errorView()->isHidden());
    EXPECT_TRUE(screen->blurryView()->isHidden());
    EXPECT_TRUE(cameraRunning());
    ASSERT_TRUE(oneFace());
    EXPECT_EQ(screen->completedSteps(), (std::vector<int>{1}));
    EXPECT_EQ(text(screen->stepNumberLabel()), "Step 1/2");
    EXPECT_EQ(text(screen->timerLabel()), "10");
}

// Two faces fail the run once, with the panel, whether 0, 1 or 2 steps had been completed.
TEST_F(ChallengeScreenTest, SeveralFacesFailOnceWithThePanelInAnyChallenge) {
    const std::string several = "Make sure there is only one Face in the camera frame";
    // passedBefore counts completed steps. A yaw of 50 first passes the face check, and then
    // passes lookLeft because it is past +35.
    for (int passedBefore : {0, 1, 2}) {
        SCOPED_TRACE(passedBefore);
        presentScreen(std::vector<D>{D::lookLeft, D::lookRight}, true);
        for (int i = 0; i < passedBefore; ++i) {
            ASSERT_TRUE(oneFace(faceWith(0.9, 0.9, 0.1, 50)));
        }
        ASSERT_EQ(screen->completedSteps().size(), static_cast<std::size_t>(passedBefore));
        // Two faces in a single frame.
        ASSERT_TRUE(frame(std::vector<face::Face>{faceWith(), faceWith()}));
        EXPECT_EQ(reports->events(), (std::vector<std::string>{"failed: " + several}));
        EXPECT_TRUE(panelShown());
        EXPECT_EQ(text(screen->errorLabel()), several);
        EXPECT_FALSE(cameraRunning());
        EXPECT_TRUE(screen->completedSteps().empty());
        EXPECT_FALSE(screen->isTimerRunning());
        // While the panel is up the camera sends nothing.
        EXPECT_FALSE(pushOnly());
        // Each round closes its screen before the next round presents a new one.
        closeScreen();
    }
}

// An answer without faces right after the face check starts over with no report and no panel.
// After a challenge was passed, a face-less answer is reported as a failure, still without a
// panel, and the camera keeps running.
TEST_F(ChallengeScreenTest, LosingTheFaceStartsOverSilentlyUntilAChallengeWasPassed) {
    presentScreen(std::vector<D>{D::lookLeft, D::lookRight}, true);
    ASSERT_TRUE(oneFace());
    // An empty face list while only the face check has passed.
    ASSERT_TRUE(frame(std::vector<face::Face>{}));
    EXPECT_TRUE(reports->events().empty());
    EXPECT_TRUE(screen->completedSteps().empty());
    EXPECT_EQ(text(screen->requestLabel()), "Tolvarenzo_Step_OneFaceDetectOnly");
    EXPECT_FALSE(screen->isTimerRunning());
    EXPECT_FALSE(panelShown());

    ASSERT_TRUE(oneFace());
    // A yaw of 50 passes lookLeft, so two steps are complete.
    ASSERT_TRUE(oneFace(faceWith(0.9, 0.9, 0.1, 50)));
    ASSERT_EQ(screen->completedSteps().size(), 2u);
    // After a passed challenge this answer is reported to the host with the don't-move message.
    ASSERT_TRUE(frame(std::nullopt));
    EXPECT_EQ(reports->events(),
              (std::vector<std::string>{"failed: Please don't move during the Liveness check"}));
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(cameraRunning());
    EXPECT_TRUE(screen->completedSteps().empty());
    EXPECT_EQ(text(screen->stepNumberLabel()), "");
    // The counter keeps its visibility and the timer its last text.
    EXPECT_FALSE(screen->stepNumberLabel()->isHidden());
    EXPECT_EQ(text(screen->timerLabel()), "10");
}

// A detector error on a frame leaves progress and reports untouched.
TEST_F(ChallengeScreenTest, DetectorErrorsAreIgnored) {
    presentScreen(std::vector<D>{D::smile}, true);
    ASSERT_TRUE(oneFace());
    detector->enqueueError(platform::foundation::Error{face::faceErrorDomain, 3, "broken"});
    // The erroring frame gives no outcome, and the completed steps stay at the face check alone.
    ASSERT_TRUE(frameWithoutOutcome());
    EXPECT_EQ(screen->completedSteps(), (std::vector<int>{1}));
    EXPECT_TRUE(reports->events().empty());
}

// Answers that were already on their way when the run moved on must not count.
TEST_F(ChallengeScreenTest, AnswersFromBeforeAResetOrAfterTheEndAreDropped) {
    presentScreen(std::vector<D>{D::lookLeft}, true);
    ASSERT_TRUE(oneFace());
    // No face, then two faces, both judged before the screen sees either answer: the reset
    // of the first makes the second stale, so no panel comes up.
    detector->enqueueFaces({});
    // pushOnly sends the frame without running the main loop, so both answers queue before the
    // screen handles either one.
    ASSERT_TRUE(pushOnly());
    detector->enqueueFaces({faceWith(), faceWith()});
    ASSERT_TRUE(pushOnly());
    // Running the main loop now delivers both queued answers in order.
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(reports->events().empty());
    EXPECT_FALSE(panelShown());

    // Two faces, then one face: the late one-face answer may not restart the run (and its
    // timer) under the panel.
    detector->enqueueFaces({faceWith(), faceWith()});
    ASSERT_TRUE(pushOnly());
    detector->enqueueFaces({faceWith()});
    ASSERT_TRUE(pushOnly());
    dispatch::RunLoop::main().runUntilIdle();
    // The panel from the two-face answer stays up. The later one-face answer neither restarts the
    // timer nor counts a face check.
    EXPECT_TRUE(panelShown());
    EXPECT_FALSE(screen->isTimerRunning());
    EXPECT_TRUE(screen->completedSteps().empty());
    // Ok closes the panel, so the last part begins from a fresh run.
    ASSERT_TRUE(ui::Driver(window).tap(*screen->errorOkButton()));

    // The last challenge passed, then a face-less answer: no false failure, the still comes.
    ASSERT_TRUE(oneFace());
    // The face check and lookLeft are passed. The queued smile of 0.9 completes the run, and the
    // empty answer queued after it is dropped.
    ASSERT_TRUE(oneFace(faceWith(0.9, 0.9, 0.1, 50)));
    detector->enqueueFaces({faceWith(0.9, 0.9, 0.9)});
    ASSERT_TRUE(pushOnly());
    detector->enqueueFaces({});
    ASSERT_TRUE(pushOnly());
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(screen->needToTakePhoto());
    // 1, 3 and 5 are the face check, lookLeft and the smile.
    EXPECT_EQ(screen->completedSteps(), (std::vector<int>{1, 3, 5}));
    ASSERT_TRUE(frameWithoutOutcome());
    clock->advance(dispatch::Duration(0.4));
    dispatch::RunLoop::main().runUntilIdle();
    // Only the earlier two-face failure and the still reach the host.
    EXPECT_EQ(reports->events(),
              (std::vector<std::string>{
                  "failed: Make sure there is only one Face in the camera frame", "captured"}));
}

// Closing after the still was scheduled reports only "cancelled"; the pending still never arrives.
TEST_F(ChallengeScreenTest, ClosingReportsOnceAndNothingRunsAfterwards) {
    presentScreen(std::vector<D>{D::smile}, true);
    ASSERT_TRUE(oneFace());
    ASSERT_TRUE(oneFace(faceWith(0.9, 0.9, 0.9)));
    ASSERT_TRUE(screen->needToTakePhoto());
    ASSERT_TRUE(frameWithoutOutcome());  // the still is now scheduled
    ASSERT_TRUE(ui::Driver(window).tap(*screen->closeButton()));
    // One second is past the 0.4 s delay of the scheduled still.
    clock->advance(dispatch::Duration(1));
    EXPECT_EQ(reports->events(), (std::vector<std::string>{"cancelled"}));
}

// Dismissing the screen stops the camera and the countdown. 11 s is past the ten-second countdown,
// yet no time-out is reported.
TEST_F(ChallengeScreenTest, GoingAwayStopsTheCameraAndTheTimer) {
    presentScreen(std::vector<D>{D::smile}, true);
    ASSERT_TRUE(oneFace());
    ASSERT_TRUE(screen->isTimerRunning());
    screen->dismiss(false);
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(cameraRunning());
    EXPECT_FALSE(screen->isTimerRunning());
    clock->advance(dispatch::Duration(11));
    EXPECT_TRUE(reports->events().empty());
}

// Denied, restricted, or asked and then refused access each give one "cameraAccessDenied" and
// nothing else: no capture, no options and no request text.
TEST_F(ChallengeScreenTest, WithoutCameraAccessOnlyTheDenialIsReported) {
    struct Case {
        camera::AuthorizationStatus status;
        std::optional<bool> answer;  // the person's answer when asked
        // How many times the screen must ask; only the notDetermined case asks.
        int requests;
    };
    const Case cases[] = {
        {camera::AuthorizationStatus::denied, std::nullopt, 0},
        {camera::AuthorizationStatus::restricted, std::nullopt, 0},
        {camera::AuthorizationStatus::notDetermined, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        // A fresh policy for each case, so the request counts start at zero.
        authorization = std::make_shared<camera::ScriptedAuthorizationPolicy>();
        authorization->setStatus(camera::MediaType::video, c.status);
        // The cases that never ask still get an answer, true; their request count of 0 shows the
        // answer is never used.
        authorization->setRequestAnswer(c.answer.value_or(true));
        camera::setAuthorizationPolicy(authorization);
        presentScreen(std::vector<D>{D::blink}, true);
        // The report can come after an asynchronous request, so the loop waits up to 30 s for it.
        ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return !reports->events().empty(); },
                                                       dispatch::Duration(30)));
        dispatch::RunLoop::main().runUntilIdle();
        EXPECT_EQ(reports->events(), (std::vector<std::string>{"cameraAccessDenied"}));
        // Nothing was set up: no capture, an empty options list and an empty request label.
        EXPECT_FALSE(screen->videoCapture());
        EXPECT_TRUE(screen->detectionOptions().empty());
        EXPECT_EQ(authorization->requestCount(), c.requests);
        EXPECT_EQ(text(screen->requestLabel()), "");
        closeScreen();
    }
}

// A camera never asked about is asked once; with a yes the check starts as if access had
// been there all along.
TEST_F(ChallengeScreenTest, AnUndeterminedCameraIsAskedForAndTheCheckStartsWhenGranted) {
    // Held answers keep the request open until answerPending is called, so the state before the
    // answer can be checked.
    authorization->setStatus(camera::MediaType::video, camera::AuthorizationStatus::notDetermined);
    authorization->setHoldsAnswers(true);
    presentScreen(std::vector<D>{D::smile}, true);
    EXPECT_EQ(authorization->requestCount(), 1);
    EXPECT_FALSE(screen->videoCapture());  // nothing starts before the answer

    // The answer is yes. The setup then happens on the main loop, so the test waits until a
    // capture object exists.
    authorization->answerPending(true);
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil(
        [&] { return screen->videoCapture() != nullptr; }, dispatch::Duration(30)));
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(cameraRunning());
    EXPECT_EQ(screen->detectionOptions(), (std::vector<D>{D::singleFaceDetect, D::smile}));
    ASSERT_TRUE(oneFace());
    EXPECT_EQ(screen->completedSteps(), (std::vector<int>{1}));
    EXPECT_TRUE(reports->events().empty());
    // There is still one request in total: the grant is not followed by a second ask.
    EXPECT_EQ(authorization->requestCount(), 1);
}

// A host may show a full-screen controller of its own over the check (a help page, a
// prompt); once it goes, the check goes on where it was.
TEST_F(ChallengeScreenTest, ACoveredScreenGoesOnOnceUncovered) {
    presentScreen(std::vector<D>{D::smile}, true);
    ASSERT_TRUE(oneFace());
    auto cover = std::make_shared<ui::ViewController>();
    cover->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    // A full-screen cover is presented over the screen and then dismissed, both without animation.
    screen->present(cover, false);
    dispatch::RunLoop::main().runUntilIdle();
    ASSERT_EQ(screen->presentedViewController(), cover);
    cover->dismiss(false);
    dispatch::RunLoop::main().runUntilIdle();

    // Once the cover is gone the camera and the countdown run again, and the smile completes the
    // run with the usual still after 0.4 s.
    EXPECT_TRUE(cameraRunning());
    EXPECT_TRUE(screen->isTimerRunning());
    ASSERT_TRUE(oneFace(faceWith(0.9, 0.9, 0.9)));
    EXPECT_TRUE(screen->needToTakePhoto());
    ASSERT_TRUE(frameWithoutOutcome());
    clock->advance(dispatch::Duration(0.4));
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(reports->events(), (std::vector<std::string>{"captured"}));
}

// A pulled camera whose frames all follow the manual clock. A session pulls its first frame at
// once, on its own thread, whenever that thread gets to run; the test cannot wait for that
// pull, so frames would reach the screen in an order the scheduler chose. Here that first pull
// finds nothing, and the camera's own first picture comes at the next step of the clock,
// where stepping waits for the session's work.
class ClockPacedSource : public camera::FrameSource {
  public:
    explicit ClockPacedSource(std::shared_ptr<camera::FrameSource> camera)
        : camera_(std::move(camera)) {}

    std::optional<platform::foundation::Error> open() override { return camera_->open(); }
    // The flag is cleared after the wrapped camera starts, under the lock, so that the session's
    // first pull after this start gets no frame.
    void start() override {
        camera_->start();
        std::lock_guard lock(mutex_);
        startPulled_ = false;
    }
    void stop() override { camera_->stop(); }
    double frameRate() const override { return camera_->frameRate(); }
    // The first pull after each start returns nothing and sets the flag. Every later pull goes to
    // the wrapped camera, so its first picture comes on the second pull.
    std::optional<camera::SourceFrame> nextFrame(
        std::optional<camera::FrameDimensions> wanted) override {
        {
            std::lock_guard lock(mutex_);
            if (!startPulled_) {
                startPulled_ = true;
                return std::nullopt;
            }
        }
        return camera_->nextFrame(wanted);
    }
    std::optional<camera::FrameDimensions> nativeDimensions() const override {
        return camera_->nativeDimensions();
    }

    // True once the session made its pull at start; later frames come only with the clock.
    bool startPulled() const {
        std::lock_guard lock(mutex_);
        return startPulled_;
    }

  private:
    const std::shared_ptr<camera::FrameSource> camera_;
    mutable std::mutex mutex_;
    // Starts true so that no pull is swallowed before the first start; start clears it.
    bool startPulled_ = true;
};

// File and synthetic cameras play again from their first picture when the session starts
// again after the panel's Ok; their frames must still reach the detector, also when the
// camera had run for a while before.
TEST_F(ChallengeScreenTest, AfterOkARestartedFileOrSyntheticCameraIsJudgedAgain) {
    struct Case {
        const char* name;
        std::shared_ptr<camera::FrameSource> source;
    };
    const Case cases[] = {
        {"still image", camera::FileFrameSource::stillImage(
                            std::string(TOLVARENZO_TEST_DATA_DIR) + "/astronaut.png", 30)},
        {"synthetic scene", std::make_shared<camera::SyntheticFrameSource>(
                                camera::SceneSettings{}, 30, camera::FrameDimensions{64, 48})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The wrapped source is registered as the only front camera, so the screen uses it.
        camera::DeviceDescription description;
        description.uniqueID = "front";
        description.localizedName = "Front Camera";
        description.position = camera::DevicePosition::front;
        auto paced = std::make_shared<ClockPacedSource>(c.source);
        // removeAll clears the environment's device and any device left from an earlier case.
        camera::DeviceRegistry::shared().removeAll();
        camera::DeviceRegistry::shared().add(camera::CaptureDevice::make(description, paced));
        // Waits until the swallowed first pull has happened, so that every later frame follows the
        // clock.
        const auto waitForStartPull = [&] {
            return dispatch::RunLoop::main().runUntil([&] { return paced->startPulled(); },
                                                      dispatch::Duration(30));
        };
        presentScreen(std::vector<D>{D::smile}, true);
        ASSERT_TRUE(cameraRunning());
        ASSERT_TRUE(waitForStartPull());

        // Two seconds of frames without a face, then two faces: the panel stops the camera.
        const auto runCamera = [&](double seconds) {
            // seconds * 30 steps of 1/30 s: 2 s gives 60 steps and 0.4 s gives 12. Each step
            // drains the capture queue and then the main loop, so each frame is judged and its
            // answer handled before the next.
            for (int i = 0; i < static_cast<int>(seconds * 30); ++i) {
                clock->advance(dispatch::Duration(1.0 / 30));
                screen->videoCapture()->queue().drain();
                dispatch::RunLoop::main().runUntilIdle();
            }
        };
        runCamera(2);
        const auto judgedBefore = detector->calls().size();
        // At least five frames must have been judged in those two seconds.
        ASSERT_GE(judgedBefore, 5u);
        // The next judged frame gets two faces, which raises the panel and stops the camera.
        detector->enqueueFaces({faceWith(), faceWith()});
        runCamera(0.4);
        ASSERT_TRUE(panelShown());
        ASSERT_FALSE(cameraRunning());

        // Ok starts the session again, which makes a new swallowed first pull; the camera then
        // plays from its first picture.
        ASSERT_TRUE(ui::Driver(window).tap(*screen->errorOkButton()));
        ASSERT_TRUE(cameraRunning());
        ASSERT_TRUE(waitForStartPull());
        const auto judgedAtOk = detector->calls().size();
        runCamera(1);
        // Within one second of clock after the restart, at least three more frames must be judged.
        EXPECT_GE(detector->calls().size(), judgedAtOk + 3);
        closeScreen();
    }
}

}  // namespace
}  // namespace tolvarenzo::testing
