/*
 * Exercises TolvarenzoLivenessCheck, the entry object a host calls, against a local sandbox
 * service and LivenessEnvironment's scripted camera and detector. HostRecorder acts as the host's
 * delegate: it records every callback in order, counts any made off the main thread, and can start
 * the upload as soon as the photo arrives. Tests open a journey with setSettings when they need
 * one, may upload document pictures through the multipart client, then either run the challenge
 * screen to its still or call uploadLivenessCheckImage directly. The sandbox's recorded requests
 * and injected 500 faults show which endpoints were called and how failures of the upload, status
 * and matching reach the host.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "LivenessTestSupport.h"
#include "facade/FacadeAccess.h"
#include "facade/TolvarenzoMultipartAPIClient.h"
#include "records/KitAccess.h"
#include "sandbox/Sandbox.h"
#include "tolvarenzo/platform/camera/FileFrameSource.h"
#include "tolvarenzo/facade/Tolvarenzo.h"
#include "tolvarenzo/liveness/TolvarenzoLivenessCheck.h"

namespace tolvarenzo::testing {
namespace {

using D = DetectionOptions;

// The host's side: every report, in order; optionally uploads as soon as the photograph
// arrives.
class HostRecorder : public TolvarenzoLivenessCheckDelegate {
  public:
    void didPressCancel() override { add("didPressCancel"); }
    // Records the event, then reads the image held by Tolvarenzo::shared at that moment, so tests
    // can tell whether the entry object stored the photo before calling here.
    void didGetImageSuccessfully(const ui::Image& data) override {
        add("didGetImageSuccessfully");
        stored = Tolvarenzo::shared().livenessImage();
        photo = data;
        // With uploadOnPhoto set, the upload starts from inside this callback.
        if (uploadOnPhoto)
            TolvarenzoLivenessCheck::instance().uploadLivenessCheckImage();
    }
    // A missing isIdentical is recorded as false.
    void didGetImageMatchingResponseSuccessfully(const ImageMatchingResponse& response) override {
        add(std::string("didGetImageMatchingResponseSuccessfully isIdentical=") +
            (response.isIdentical().value_or(false) ? "true" : "false"));
    }
    void didGetError(const std::string& errorMessage) override {
        add("didGetError " + errorMessage);
    }
    void LivenessCheckPageError(TolvarenzoError error) override {
        // Records the error by its raw number, the same text pageError builds.
        add("LivenessCheckPageError " + std::to_string(rawValue(error)));
    }

    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    bool uploadOnPhoto = false;
    // add increments it for every callback that arrives off the main thread; tests expect 0.
    std::atomic<int> callsOffTheMainThread{0};
    // What Tolvarenzo::shared held when the photo callback ran; it stays empty if nothing had been
    // stored.
    std::optional<ui::Image> stored;
    std::optional<ui::Image> photo;

  private:
    // The thread is checked before locking. Callbacks can come from any thread, so the list is
    // guarded by the mutex.
    void add(std::string e) {
        if (!dispatch::isMainThread()) {
            ++callsOffTheMainThread;
        }
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// A sandbox rule that answers the named endpoint with HTTP 500.
sandbox::FaultRule fault(const char* endpoint) {
    sandbox::FaultRule rule;
    rule.endpoint = endpoint;
    rule.status = 500;
    return rule;
}

// The text HostRecorder records for a page error, for comparing against host->events().
std::string pageError(TolvarenzoError e) {
    return "LivenessCheckPageError " + std::to_string(rawValue(e));
}

class LivenessCheckEntryTest : public LivenessEnvironment {
  protected:
    // Runs the environment's setup first, then resets facade state and points the framework bundle
    // at the built resources so the screen can be loaded. The sandbox has to start before any test
    // uses its URL, and the delegate is a fresh recorder.
    void SetUp() override {
        LivenessEnvironment::SetUp();
        facade::FacadeAccess::resetForTesting();
        platform::foundation::Bundle::setFramework(
            platform::foundation::Bundle(TOLVARENZO_BUILD_RESOURCES_DIR));
        ASSERT_GT(sandbox.start(), 0);
        host = std::make_shared<HostRecorder>();
        TolvarenzoLivenessCheck::instance().setDelegate(host);
    }
    void TearDown() override {
        // Pending main-loop work runs while this test's recorder is still the delegate, so queued
        // callbacks land there. Teardown then goes in the reverse order of SetUp.
        dispatch::RunLoop::main().runUntilIdle();
        TolvarenzoLivenessCheck::instance().setDelegate(nullptr);
        facade::FacadeAccess::resetForTesting();
        sandbox.stop();
        LivenessEnvironment::TearDown();
    }

    // Sets the settings against the sandbox URL and waits up to 30 s until the facade holds a
    // journey session.
    void openJourney() {
        Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), false,
                                         TolvarenzoJourneyType::new_);
        ASSERT_TRUE(dispatch::RunLoop::main().runUntil(
            [] { return facade::FacadeAccess::snapshot().journeySession.has_value(); },
            dispatch::Duration(30)));
    }

    // A picture the service knows, as the document flow would have uploaded it.
    std::string uploadDocumentSide() {
        std::optional<std::string> id;
        // Uploads a blank 64 by 40 bitmap. The callback stores the returned id, or an empty string
        // on failure, so has_value marks completion either way.
        facade::TolvarenzoMultipartAPIClient::uploadImage(
            ui::Image::withBitmap(ui::Bitmap::make(64, 40)),
            [&](facade::UploadResult r) { id = r ? r.value() : ""; });
        EXPECT_TRUE(dispatch::RunLoop::main().runUntil([&] { return id.has_value(); },
                                                       dispatch::Duration(30)));
        return id.value_or("");
    }

    // Presents the screen through the entry object and runs a blink-free run to the still;
    // `whileShown` runs once the screen is up.
    void runToPhotograph(const std::function<void()>& whileShown = {}) {
        // Asks for lookLeft. The run then passes the face check, lookLeft with a yaw of 40 and the
        // smile with 0.9, and the next frame becomes the still after 0.4 s.
        TolvarenzoLivenessCheck::instance().checkLiveness(host, {D::lookLeft}, true);
        dispatch::RunLoop::main().runUntilIdle();
        if (whileShown) {
            whileShown();
        }
        // The screen is the root's presented controller, kept in the fixture's screen member for
        // the frame helpers.
        screen =
            std::dynamic_pointer_cast<LivenessCheckViewController>(root->presentedViewController());
        ASSERT_TRUE(screen);
        ASSERT_TRUE(oneFace());
        ASSERT_TRUE(oneFace(faceWith(0.9, 0.9, 0.1, 40)));
        ASSERT_TRUE(oneFace(faceWith(0.9, 0.9, 0.9)));
        ASSERT_TRUE(frameWithoutOutcome());
        clock->advance(dispatch::Duration(0.4));
        dispatch::RunLoop::main().runUntilIdle();
    }

    // Waits up to 30 s for at least n host events.
    bool waitForHost(std::size_t n) {
        return dispatch::RunLoop::main().runUntil([&] { return host->events().size() >= n; },
                                                  dispatch::Duration(30));
    }

    sandbox::Sandbox sandbox;
    std::shared_ptr<HostRecorder> host;
};

// Without a journey, both calls print the setup hint and report journeyIsNotGenerated; nothing is
// shown and nothing is sent.
TEST_F(LivenessCheckEntryTest, WithoutAJourneyNothingIsShownOrSent) {
    platform::foundation::ConsoleCapture console;
    TolvarenzoLivenessCheck::instance().checkLiveness(host, {D::blink});
    TolvarenzoLivenessCheck::instance().uploadLivenessCheckImage();
    dispatch::RunLoop::main().runUntilIdle();
    const std::string hint =
        "Generate journey session\nCall Tolvarenzo.shared.setSettings(WITH_PARAMETERS)\n";
    // The hint is printed once per call, so twice.
    EXPECT_EQ(console.text(), hint + hint);
    EXPECT_EQ(host->events(),
              (std::vector<std::string>{pageError(TolvarenzoError::journeyIsNotGenerated),
                                        pageError(TolvarenzoError::journeyIsNotGenerated)}));
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(sandbox.requests().empty());
}

// Calls made on another thread still bring their reports on the main thread, so
// callsOffTheMainThread stays 0.
TEST_F(LivenessCheckEntryTest, ReportsBeforeAnyScreenComeOnTheMainThreadWhenAHostThreadCalls) {
    const auto fromAHostThread = [](const std::function<void()>& call) {
        // Each call runs on its own thread and is joined before the next call starts, so the
        // reports come in call order.
        std::thread host(call);
        host.join();
    };
    fromAHostThread(
        [this] { TolvarenzoLivenessCheck::instance().checkLiveness(host, {D::blink}); });
    fromAHostThread([] { TolvarenzoLivenessCheck::instance().uploadLivenessCheckImage(); });
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return host->events().size() >= 2; }));
    // With a journey but no photograph yet.
    facade::FacadeAccess::setJourneySession("token");
    fromAHostThread([] { TolvarenzoLivenessCheck::instance().uploadLivenessCheckImage(); });
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return host->events().size() >= 3; }));
    EXPECT_EQ(host->events(),
              (std::vector<std::string>{pageError(TolvarenzoError::journeyIsNotGenerated),
                                        pageError(TolvarenzoError::journeyIsNotGenerated),
                                        pageError(TolvarenzoError::imageLoadingError)}));
    EXPECT_EQ(host->callsOffTheMainThread, 0);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(LivenessCheckEntryTest, TheWholeRoadFromChallengesToTheMatchingVerdict) {
    openJourney();
    const std::string frontId = uploadDocumentSide();
    // Two blank uploads give two ids; the first is used as the front and the second as the back.
    const std::string backId = uploadDocumentSide();
    ASSERT_FALSE(frontId.empty());
    // The back side comes first: matching must still pick the front.
    Tolvarenzo::shared().setImagesIds(std::vector<ServerImageDocument>{
        records::KitAccess::makeServerImageDocument(backId, DocumentSideEnum::back),
        records::KitAccess::makeServerImageDocument(frontId, DocumentSideEnum::front)});
    // Earlier requests are cleared, so only the liveness requests are looked at.
    sandbox.clearRequests();
    host->uploadOnPhoto = true;

    runToPhotograph();
    // The entry object took the screen down and stored the photograph before telling the host.
    EXPECT_FALSE(root->presentedViewController());
    // stored is set, so the photo was already in Tolvarenzo::shared when didGetImageSuccessfully
    // ran. Its size is that of the 480 by 640 still.
    ASSERT_TRUE(host->stored && host->photo);
    EXPECT_EQ(host->stored->pixelWidth(), 480);
    EXPECT_EQ(host->stored->pixelHeight(), 640);

    // Two events: the photo, then the verdict of the matching started from inside the photo
    // callback.
    ASSERT_TRUE(waitForHost(2));
    EXPECT_EQ(host->events(), (std::vector<std::string>{
                                  "didGetImageSuccessfully",
                                  "didGetImageMatchingResponseSuccessfully isIdentical=true"}));
    // The upload gave the photo an id, which both requests below carry.
    const auto livenessId = Tolvarenzo::shared().livenessImageId();
    ASSERT_TRUE(livenessId);
    const auto customerId = facade::FacadeAccess::snapshot().customerId;

    // The status request goes out beside the matching request; its reply may come later.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil(
        [&] { return sandbox.lastRequest("LivenessCheck").has_value(); }, dispatch::Duration(30)));
    auto status = sandbox.lastRequest("LivenessCheck");
    ASSERT_TRUE(status);
    // The status request names the customer in its target and sends the liveness id as its only
    // image.
    EXPECT_NE(status->target.find("customerId=" + customerId), std::string::npos) << status->target;
    auto statusBody = nlohmann::json::parse(status->body);
    EXPECT_EQ(statusBody["Images"], nlohmann::json::array({*livenessId}));
    auto matching = sandbox.lastRequest("ImageMatching");
    ASSERT_TRUE(matching);
    // Matching sends the front id and then the liveness id; the back id, listed first, is left
    // out.
    EXPECT_EQ(nlohmann::json::parse(matching->body)["ImagesId"],
              nlohmann::json::array({frontId, *livenessId}));
}

// Each case starts from a stored photo with no id, sets at most one fault, uploads, and compares
// the host events and the endpoints sent. Both lists are sorted, because replies can come in any
// order.
TEST_F(LivenessCheckEntryTest, FailuresOfTheUploadAndOfTheLivenessStatusReachTheHost) {
    struct Case {
        const char* name;
        // An empty string means no fault is set.
        const char* faultyEndpoint;
        // Whether a front document side is set before the upload.
        bool withFront;
        std::vector<std::string> expected;
        // The endpoints that must have been requested, in any order.
        std::vector<std::string> endpointsSent;
    };
    const std::string verdict = "didGetImageMatchingResponseSuccessfully isIdentical=true";
    // A failed upload stops before the other requests. A failed status still lets matching give
    // its verdict, a failed matching gives only the error, and without a front side matching is
    // never requested.
    const std::vector<Case> cases{
        {"upload fails",
         "UploadImage",
         true,
         {pageError(TolvarenzoError::failedToUploadImage)},
         {"UploadImage"}},
        {"status fails",
         "LivenessCheck",
         true,
         {pageError(TolvarenzoError::imageLoadingError), verdict},
         {"UploadImage", "LivenessCheck", "ImageMatching"}},
        {"matching fails",
         "ImageMatching",
         true,
         {pageError(TolvarenzoError::imageLoadingError)},
         {"UploadImage", "LivenessCheck", "ImageMatching"}},
        {"no front side",
         "",
         false,
         {pageError(TolvarenzoError::imageLoadingError)},
         {"UploadImage", "LivenessCheck"}},
    };
    openJourney();
    const std::string frontId = uploadDocumentSide();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case, so events don't carry over between cases.
        host = std::make_shared<HostRecorder>();
        TolvarenzoLivenessCheck::instance().setDelegate(host);
        Tolvarenzo::shared().setLivenessImage(ui::Image::withBitmap(ui::Bitmap::make(48, 64)));
        // The id is cleared so every case uploads the photo again.
        Tolvarenzo::shared().setLivenessImageId(std::nullopt);
        if (c.withFront) {
            Tolvarenzo::shared().setImagesIds(std::vector<ServerImageDocument>{
                records::KitAccess::makeServerImageDocument(frontId, DocumentSideEnum::front)});
        } else {
            Tolvarenzo::shared().setImagesIds(std::nullopt);
        }
        sandbox.clearFaults();
        // A fault is added only when the endpoint name is not empty; the test reads its first
        // character.
        if (*c.faultyEndpoint)
            sandbox.addFault(fault(c.faultyEndpoint));
        sandbox.clearRequests();

        TolvarenzoLivenessCheck::instance().uploadLivenessCheckImage();
        ASSERT_TRUE(waitForHost(c.expected.size()));
        // Let any request still under way land before looking at what was sent.
        dispatch::RunLoop::main().runUntil(
            [&] { return sandbox.requests().size() >= c.endpointsSent.size(); },
            dispatch::Duration(30));
        dispatch::RunLoop::main().runUntilIdle();
        auto events = host->events();
        std::sort(events.begin(), events.end());
        auto expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(events, expected);
        std::vector<std::string> sent;
        for (const auto& r : sandbox.requests()) sent.push_back(r.endpoint);
        std::sort(sent.begin(), sent.end());
        auto wanted = c.endpointsSent;
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(sent, wanted);
        // A failed upload must leave no liveness id stored.
        if (std::string(c.faultyEndpoint) == "UploadImage") {
            EXPECT_FALSE(Tolvarenzo::shared().livenessImageId());
        }
    }
}

// A journey replaced while the screen was up, or while an upload was in flight: the results still
// reach the host but are not stored.
TEST_F(LivenessCheckEntryTest, ResultsOfAJourneyReplacedMeanwhileAreNotStored) {
    openJourney();
    auto reopen = [&] {
        Tolvarenzo::shared().setSettings("sandbox-key", sandbox.url(), false,
                                         TolvarenzoJourneyType::new_);
    };

    // The screen was shown for the journey before.
    runToPhotograph(reopen);
    // The host got the photo, but Tolvarenzo::shared holds none, neither at the callback nor
    // afterwards.
    EXPECT_TRUE(host->photo);
    EXPECT_FALSE(host->stored);
    EXPECT_FALSE(Tolvarenzo::shared().livenessImage());

    // The upload is answered after a new journey has been opened.
    Tolvarenzo::shared().setLivenessImage(ui::Image::withBitmap(ui::Bitmap::make(48, 64)));
    Tolvarenzo::shared().setImagesIds(
        std::vector<ServerImageDocument>{records::KitAccess::makeServerImageDocument(
            uploadDocumentSide(), DocumentSideEnum::front)});
    sandbox.clearRequests();
    const auto before = host->events().size();
    // The upload starts, and a new journey is requested before its reply comes.
    TolvarenzoLivenessCheck::instance().uploadLivenessCheckImage();
    reopen();
    ASSERT_TRUE(waitForHost(before + 1));
    dispatch::RunLoop::main().runUntil([&] { return sandbox.requests().size() >= 2; },
                                       dispatch::Duration(30));
    dispatch::RunLoop::main().runUntilIdle();
    // The host gets imageLoadingError and no id is stored. Only the new journey and the upload
    // were sent; no status or matching request follows.
    EXPECT_EQ(host->events().back(), pageError(TolvarenzoError::imageLoadingError));
    EXPECT_FALSE(Tolvarenzo::shared().livenessImageId());
    std::vector<std::string> sent;
    for (const auto& r : sandbox.requests()) sent.push_back(r.endpoint);
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"CreateNewJourney", "UploadImage"}));
}

TEST_F(LivenessCheckEntryTest, UploadBeforeAnyRunSendsNothing) {
    openJourney();
    sandbox.clearRequests();
    TolvarenzoLivenessCheck::instance().uploadLivenessCheckImage();
    // The report comes at once, before any main-loop run, and afterwards nothing has been sent.
    EXPECT_EQ(host->events(),
              (std::vector<std::string>{pageError(TolvarenzoError::imageLoadingError)}));
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(sandbox.requests().empty());
}

// Screen failures reach the host as didGetError and closing as didPressCancel. Closing takes the
// screen down and stops its camera.
TEST_F(LivenessCheckEntryTest, ScreenReportsReachTheHostAndCloseTakesTheScreenDown) {
    openJourney();
    TolvarenzoLivenessCheck::instance().checkLiveness(host, {D::smile}, true);
    EXPECT_FALSE(root->presentedViewController());  // presented on the main queue, later
    dispatch::RunLoop::main().runUntilIdle();
    screen =
        std::dynamic_pointer_cast<LivenessCheckViewController>(root->presentedViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->modalPresentationStyle(), ui::ModalPresentationStyle::fullScreen);
    // Two faces send the failure message to the host.
    ASSERT_TRUE(frame(std::vector<face::Face>{faceWith(), faceWith()}));
    ASSERT_TRUE(ui::Driver(window).tap(*screen->closeButton()));
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(
        host->events(),
        (std::vector<std::string>{
            "didGetError Make sure there is only one Face in the camera frame", "didPressCancel"}));
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(screen->videoCapture()->captureSession()->isRunning());

    // With access now denied, a new check reports cameraAccessDenied to the host.
    authorization->setStatus(camera::MediaType::video, camera::AuthorizationStatus::denied);
    TolvarenzoLivenessCheck::instance().checkLiveness(host, {D::smile}, true);
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_EQ(host->events().back(), pageError(TolvarenzoError::cameraAccessDenied));
    // The screen stays up.
    EXPECT_TRUE(
        std::dynamic_pointer_cast<LivenessCheckViewController>(root->presentedViewController()));
}

// Without the kit's resources there is no screen to show: the host hears so at once instead
// of waiting for a check that never comes.
TEST_F(LivenessCheckEntryTest, AChallengeScreenThatCannotBeLoadedIsReportedAtOnce) {
    using platform::foundation::Bundle;
    openJourney();
    const auto failed = pageError(TolvarenzoError::imageLoadingError);
    // Two resource folders from which the screen cannot be loaded. Each gives imageLoadingError
    // and one console line naming the folder.
    for (const char* folder : {"capture-host", "other-scenes"}) {
        SCOPED_TRACE(folder);
        const std::string where = std::string(TOLVARENZO_TEST_DATA_DIR "/") + folder;
        Bundle::setFramework(Bundle(where));
        host = std::make_shared<HostRecorder>();
        TolvarenzoLivenessCheck::instance().setDelegate(host);
        platform::foundation::ConsoleCapture console;
        TolvarenzoLivenessCheck::instance().checkLiveness(host, {D::smile}, true);
        dispatch::RunLoop::main().runUntilIdle();
        EXPECT_EQ(host->events(), std::vector<std::string>{failed});
        EXPECT_EQ(console.lines(), std::vector<std::string>{
                                       "Error: cannot load the screen LivenessCheckViewController "
                                       "of the storyboard Tolvarenzo in " +
                                       where});
        EXPECT_FALSE(root->presentedViewController());
    }

    // Back on the built resources, the screen loads again.
    Bundle::setFramework(Bundle(TOLVARENZO_BUILD_RESOURCES_DIR));
    TolvarenzoLivenessCheck::instance().checkLiveness(host, {D::smile}, true);
    dispatch::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(
        std::dynamic_pointer_cast<LivenessCheckViewController>(root->presentedViewController()));
}

// A camera that is allowed but cannot be used ends the check at once, screen down, with an
// error of its own (not a refused permission); the console names what could not be opened.
TEST_F(LivenessCheckEntryTest, ACameraThatCannotBeUsedEndsTheCheckAtOnce) {
    openJourney();
    const std::string missing = TOLVARENZO_TEST_DATA_DIR "/no-such-video.avi";
    const std::string notAVideo = TOLVARENZO_TEST_DATA_DIR "/records/civil_registry_full.json";
    struct Case {
        const char* name;
        std::shared_ptr<camera::FrameSource> source;  // none: no front camera at all
        std::string line;
    };
    // A manual source whose open fails with "busy".
    auto refusing = std::make_shared<camera::ManualFrameSource>();
    refusing->setOpenError(platform::foundation::Error{"test", 1, "busy"});
    // No device, a missing file, a file that is not a video, and a source that fails to open. Each
    // must end with cameraUnavailable and its own console line.
    const std::vector<Case> cases{
        {"no front camera", nullptr, "Error: no video devices available"},
        {"a missing file", camera::FileFrameSource::videoFile(missing),
         "Error: could not create AVCaptureDeviceInput: Cannot read frames from " + missing},
        {"a file that is not a video", camera::FileFrameSource::videoFile(notAVideo),
         "Error: could not create AVCaptureDeviceInput: Cannot read frames from " + notAVideo},
        {"a device that gives no frames", refusing,
         "Error: could not create AVCaptureDeviceInput: busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera::DeviceRegistry::shared().removeAll();
        // A null source leaves the registry empty, so there is no front camera.
        if (c.source) {
            camera::DeviceDescription description;
            description.position = camera::DevicePosition::front;
            camera::DeviceRegistry::shared().add(
                camera::CaptureDevice::make(description, c.source));
        }
        host = std::make_shared<HostRecorder>();
        TolvarenzoLivenessCheck::instance().setDelegate(host);
        platform::foundation::ConsoleCapture console;
        TolvarenzoLivenessCheck::instance().checkLiveness(host, {D::smile}, true);
        dispatch::RunLoop::main().runUntilIdle();
        const std::vector<std::string> expected{pageError(TolvarenzoError::cameraUnavailable)};
        EXPECT_EQ(host->events(), expected);
        EXPECT_FALSE(root->presentedViewController());
        const auto lines = console.lines();
        // The expected line must be among the console lines; other lines may come too.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
        // Nothing more comes of it.
        clock->advance(dispatch::Duration(15));
        dispatch::RunLoop::main().runUntilIdle();
        EXPECT_EQ(host->events(), expected);
    }
}

// A second check asked for while one is on screen, shown or covered by a screen of the
// host's, leaves the first alone: it keeps the camera, and once done nothing is left on
// screen.
TEST_F(LivenessCheckEntryTest, ASecondCheckWhileOneIsUpLeavesTheFirstInCharge) {
    openJourney();
    // The second check is asked for first with the screen in plain view, then with the host's own
    // full-screen controller over it.
    for (const bool covered : {false, true}) {
        SCOPED_TRACE(covered);
        TolvarenzoLivenessCheck::instance().checkLiveness(host, {D::smile}, true);
        dispatch::RunLoop::main().runUntilIdle();
        screen =
            std::dynamic_pointer_cast<LivenessCheckViewController>(root->presentedViewController());
        ASSERT_TRUE(screen);
        ASSERT_TRUE(oneFace());
        std::shared_ptr<ui::ViewController> cover;
        if (covered) {
            cover = std::make_shared<ui::ViewController>();
            cover->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
            screen->present(cover, false);
            dispatch::RunLoop::main().runUntilIdle();
        }

        // A blink check asked for while the first is up: the same screen stays presented, with its
        // cover if any, and it keeps the front camera.
        TolvarenzoLivenessCheck::instance().checkLiveness(host, {D::blink}, true);
        dispatch::RunLoop::main().runUntilIdle();
        EXPECT_EQ(root->presentedViewController(), screen);
        EXPECT_EQ(screen->presentedViewController(), cover);
        EXPECT_EQ(screen->videoCapture()->captureSession()->videoDevice(), frontCamera);

        // The first check goes on and ends; the photograph takes down all that is above.
        ASSERT_TRUE(oneFace(faceWith(0.9, 0.9, 0.9)));
        ASSERT_TRUE(frameWithoutOutcome());
        clock->advance(dispatch::Duration(0.4));
        dispatch::RunLoop::main().runUntilIdle();
        // The photo callback arrives, and nothing is left presented, the cover included.
        EXPECT_EQ(host->events().back(), "didGetImageSuccessfully");
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_FALSE(screen->videoCapture()->captureSession()->isRunning());
        closeScreen();
    }
}

}  // namespace
}  // namespace tolvarenzo::testing
