#include <gtest/gtest.h>

#include <thread>

#include "CaptureFixture.h"
#include "tolvarenzo/platform/camera/FileFrameSource.h"
#include "tolvarenzo/platform/camera/SyntheticFrameSource.h"

namespace tolvarenzo::testing {
namespace {

using Strings = std::vector<std::string>;

using CaptureFlowTest = CaptureFixture;

TEST_F(CaptureFlowTest, APassportEndsAfterOneSideAndTheScreensGoDownBeforeTheReport) {
    documents().captureDocuments(nationality(), passport());
    auto camera = runningCamera();
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->documentType, DocumentTypeEnum::passport);
    EXPECT_EQ(camera->documentSide, DocumentSideEnum::front);
    EXPECT_EQ(camera->directionsLabel.lock()->text(), "Scan your passport");

    auto cropScreen = photograph(*camera);
    ASSERT_TRUE(cropScreen);
    auto review = crop(*cropScreen);
    ASSERT_TRUE(review);
    ASSERT_TRUE(driver->tap(*review->confirmButton.lock()));
    idle();
    const auto confirmedAt = dispatch::now();
    EXPECT_EQ(ui::FeedbackRecorder::shared().events(),
              (std::vector<ui::FeedbackEvent>{
                  {ui::FeedbackEvent::Kind::notification,
                   static_cast<int>(ui::NotificationFeedbackType::success)}}));

    // Three dismissals 0.2 s apart, then the report: nothing before 0.6 s.
    clock_->advance(dispatch::Duration(0.59));
    EXPECT_TRUE(host->events().empty());
    EXPECT_FALSE(root->presentedViewController());
    clock_->advance(dispatch::Duration(0.02));
    ASSERT_EQ(host->events(), Strings{"userFinishCapturingDocument front"});
    EXPECT_GE(secondsSince(confirmedAt, host->times()[0]), 0.6 - 1e-9);

    const auto captured = documents().capturedImages();
    ASSERT_TRUE(captured);
    ASSERT_EQ(captured->size(), 1u);
    EXPECT_EQ((*captured)[0].documentSide, DocumentSideEnum::front);
    ASSERT_TRUE((*captured)[0].image);
    EXPECT_EQ((*captured)[0].image->scale(), 1.0);
    EXPECT_EQ(DocumentsRecorder::sides(*Tolvarenzo::shared().scannedDocuments()), "front");
    EXPECT_EQ(documents().currentType(), 2);
}

TEST_F(CaptureFlowTest, AnIdentityCardHandsOverToTheBackSideWhoseCameraGetsFrames) {
    documents().captureDocuments(nationality(), idCard());
    // Held here as anything might hold it: its camera must be let go all the same.
    auto front = runningCamera();
    ASSERT_TRUE(front);
    ASSERT_TRUE(captureSide());
    // Review, crop and front camera go down 0.2 s apart; the back camera comes 0.2 s later.
    clock_->advance(dispatch::Duration(0.59));
    EXPECT_FALSE(top<NewCameraViewController>());
    clock_->advance(dispatch::Duration(0.02));
    auto back = runningCamera();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->documentSide, DocumentSideEnum::back);
    EXPECT_EQ(back->documentType, DocumentTypeEnum::id);
    ASSERT_TRUE(back->capturedImages);
    EXPECT_EQ(DocumentsRecorder::sides(*back->capturedImages), "front");
    EXPECT_EQ(back->directionsLabel.lock()->text(), "Scan your ID Back face");
    EXPECT_EQ(root->presentedViewController(), back);
    EXPECT_TRUE(host->events().empty());

    // The front camera let the device go, so the back side's session sees the card.
    ASSERT_TRUE(showCard(*back));

    auto cropScreen = photograph(*back);
    ASSERT_TRUE(cropScreen);
    EXPECT_EQ(cropScreen->documentSide, DocumentSideEnum::back);
    auto review = crop(*cropScreen);
    ASSERT_TRUE(review);
    ASSERT_TRUE(driver->tap(*review->confirmButton.lock()));
    idle();
    clock_->advance(dispatch::Duration(1));
    EXPECT_EQ(host->events(), Strings{"userFinishCapturingDocument front,back"});
    EXPECT_EQ(DocumentsRecorder::sides(*Tolvarenzo::shared().scannedDocuments()), "front,back");
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(CaptureFlowTest, BackButtonsReturnOneScreenAndTheSideIsAddedOnce) {
    documents().captureDocuments(nationality(), passport());
    auto camera = runningCamera();
    ASSERT_TRUE(camera);
    auto cropScreen = photograph(*camera);
    ASSERT_TRUE(cropScreen);
    ASSERT_TRUE(driver->tap(*cropScreen->backButton.lock()));
    idle();
    EXPECT_EQ(top<NewCameraViewController>(), camera);

    // The capture button is back after its 1 s pause.
    clock_->advance(dispatch::Duration(1));
    cropScreen = photograph(*camera);
    ASSERT_TRUE(cropScreen);
    auto review = crop(*cropScreen);
    ASSERT_TRUE(review);
    ASSERT_TRUE(driver->tap(*review->backEdit.lock()));
    idle();
    EXPECT_EQ(top<EditImageUIViewController>(), cropScreen);

    review = crop(*cropScreen);
    ASSERT_TRUE(review);
    ASSERT_TRUE(driver->tap(*review->confirmButton.lock()));
    idle();
    clock_->advance(dispatch::Duration(1));
    EXPECT_EQ(host->events(), Strings{"userFinishCapturingDocument front"});
}

TEST_F(CaptureFlowTest, SecondPressesWhileOneIsHandledDoNothing) {
    documents().captureDocuments(nationality(), passport());
    auto camera = runningCamera();
    ASSERT_TRUE(camera);
    ASSERT_TRUE(showCard(*camera));
    // Capture: the second press finds the button disabled; it comes back after 1 s.
    camera->captureTapped();
    camera->captureTapped();
    EXPECT_FALSE(camera->captureButton.lock()->isEnabled());
    runUntil([&] { return top<EditImageUIViewController>() != nullptr; });
    auto cropScreen = top<EditImageUIViewController>();
    ASSERT_TRUE(cropScreen);
    clock_->advance(dispatch::Duration(1.0));
    EXPECT_TRUE(camera->captureButton.lock()->isEnabled());
    // A late automatic photograph does not stack a second crop screen.
    camera->captureImageSuccess(*cropScreen->captureImage, cropScreen->quad);
    idle();
    EXPECT_EQ(top<EditImageUIViewController>(), cropScreen);

    // Crop twice: one review screen.
    cropScreen->cropTapped();
    auto review = top<ReviewImageViewController>();
    cropScreen->cropTapped();
    idle();
    ASSERT_TRUE(review);
    EXPECT_EQ(top<ReviewImageViewController>(), review);

    // Confirm twice: one side, one repor
    review->confirmImageAction();
    review->confirmImageAction();
    idle();
    clock_->advance(dispatch::Duration(1));
    EXPECT_EQ(host->events(), Strings{"userFinishCapturingDocument front"});
    EXPECT_EQ(ui::FeedbackRecorder::shared().events().size(), 1u);
}

// How a capture can end, each with what the host hears.
struct Ending {
    const char* name;
    bool identityCard;
    std::function<void()> run;
    Strings expected;
};

TEST_F(CaptureFlowTest, EveryEndingTakesDownOnlyTheFlowsScreensAndReportsOnce) {
    // The back camera reads its pictures from `source`.
    const auto useCameraSource = [](std::shared_ptr<camera::FrameSource> source) {
        camera::DeviceRegistry::shared().removeAll();
        camera::DeviceDescription description;
        description.uniqueID = "back";
        camera::DeviceRegistry::shared().add(
            camera::CaptureDevice::make(description, std::move(source)));
    };
    const std::vector<Ending> endings{
        {"passport confirmed",
         false,
         [this] { ASSERT_TRUE(captureSide()); },
         {"userFinishCapturingDocument front"}},
        {"identity card confirmed",
         true,
         [this] {
             ASSERT_TRUE(captureSide());
             clock_->advance(dispatch::Duration(1));
             ASSERT_TRUE(captureSide());
         },
         {"userFinishCapturingDocument front,back"}},
        {"front camera closed",
         true,
         [this] {
             auto camera = runningCamera();
             ASSERT_TRUE(camera);
             ASSERT_TRUE(driver->tap(*camera->closeButton.lock()));
         },
         {"userDidCloseCamera"}},
        {"back camera closed",
         true,
         [this] {
             ASSERT_TRUE(captureSide());
             clock_->advance(dispatch::Duration(1));
             auto camera = runningCamera();
             ASSERT_TRUE(camera);
             EXPECT_EQ(camera->documentSide, DocumentSideEnum::back);
             ASSERT_TRUE(driver->tap(*camera->closeButton.lock()));
         },
         {"userDidCloseCamera"}},
        {"camera denied",
         false,
         [this] {
             policy_->setStatus(camera::MediaType::video, camera::AuthorizationStatus::denied);
             idle();
         },
         {errorEvent(TolvarenzoError::cameraAccessDenied)}},
        // A camera that is allowed but cannot be used is not a refused permission.
        {"no camera to set up",
         false,
         [this] {
             camera::DeviceRegistry::shared().removeAll();
             idle();
         },
         {errorEvent(TolvarenzoError::cameraUnavailable)}},
        {"a camera file that does not exist",
         false,
         [useCameraSource] {
             useCameraSource(camera::FileFrameSource::videoFile(
                 TOLVARENZO_TEST_DATA_DIR "/no-such-video.avi"));
         },
         {errorEvent(TolvarenzoError::cameraUnavailable)}},
        {"a camera file that is not a video",
         false,
         [useCameraSource] {
             useCameraSource(camera::FileFrameSource::videoFile(
                 TOLVARENZO_TEST_DATA_DIR "/records/civil_registry_full.json"));
         },
         {errorEvent(TolvarenzoError::cameraUnavailable)}},
        {"a device that gives no frames",
         true,
         [this] {
             source_->setOpenError(platform::foundation::Error{"tolvarenzo.camera", 1, "busy"});
         },
         {errorEvent(TolvarenzoError::cameraUnavailable)}},
        // Both failures come, one after the other; the host hears the first only.
        {"a camera that cannot be opened, and denied",
         false,
         [this] {
             source_->setOpenError(platform::foundation::Error{"tolvarenzo.camera", 1, "busy"});
             policy_->setStatus(camera::MediaType::video, camera::AuthorizationStatus::denied);
         },
         {errorEvent(TolvarenzoError::cameraUnavailable)}},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        // The host shows a screen of its own; the flow runs above i
        auto hostScreen = std::make_shared<ui::ViewController>();
        hostScreen->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
        root->present(hostScreen, false);
        idle();
        host = std::make_shared<DocumentsRecorder>();
        documents().setDelegate(host);

        // Failures of the camera show up as soon as the screen starts i
        const bool cameraFailure = ending.expected.front().starts_with("didFinishWithError");
        if (cameraFailure) {
            ending.run();
        }
        documents().captureDocuments(nationality(), ending.identityCard ? idCard() : passport());
        idle();
        if (!cameraFailure) {
            ending.run();
        }
        idle();
        // The host puts a screen of its own above the flow's while they go down: the flow
        // takes down its own screens (and what is above them), not merely the top-most ones.
        std::shared_ptr<ui::ViewController> cover;
        if (auto above = topMostViewController(); above && above != hostScreen) {
            cover = std::make_shared<ui::ViewController>();
            cover->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
            above->present(cover, false);
            idle();
        }
        clock_->advance(dispatch::Duration(2));

        EXPECT_EQ(host->events(), ending.expected);
        EXPECT_EQ(root->presentedViewController(), hostScreen);
        EXPECT_FALSE(hostScreen->presentedViewController());
        EXPECT_FALSE(cover && cover->presentingViewController());
        EXPECT_TRUE(hostScreen->isVisible());
        if (!ending.expected.front().starts_with("userFinishCapturingDocument")) {
            EXPECT_FALSE(documents().capturedImages());
        }

        // A new capture starts afresh after each ending.
        policy_->setStatus(camera::MediaType::video, camera::AuthorizationStatus::authorized);
        addCamera();
        root->dismiss(false);
        idle();
    }
}

TEST_F(CaptureFlowTest, ACaptureOnScreenIsNeitherStackedNorReset) {
    documents().captureDocuments(nationality(), idCard(7));
    auto camera = runningCamera();
    ASSERT_TRUE(camera);
    ASSERT_TRUE(captureSide());
    clock_->advance(dispatch::Duration(1));
    auto back = runningCamera();
    ASSERT_TRUE(back);

    // From the main thread and from another thread: neither shows a second camera.
    documents().captureDocuments(nationality(), passport());
    std::thread other([] {
        Tolvarenzo::documentsCheck().captureDocuments(nationality(), passport(), std::nullopt);
    });
    other.join();
    idle();
    clock_->advance(dispatch::Duration(1));
    EXPECT_EQ(top<NewCameraViewController>(), back);
    EXPECT_EQ(root->presentedViewController(), back);
    EXPECT_EQ(documents().currentType(), 7);

    ASSERT_TRUE(captureSide());
    clock_->advance(dispatch::Duration(1));
    EXPECT_EQ(host->events(), Strings{"userFinishCapturingDocument front,back"});

    // Once the capture is over, a call from another thread starts the next one on main.
    std::thread next([] {
        Tolvarenzo::documentsCheck().captureDocuments(nationality(), passport(), std::nullopt);
    });
    next.join();
    auto again = runningCamera();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->documentType, DocumentTypeEnum::passport);
    EXPECT_FALSE(documents().capturedImages());
    EXPECT_EQ(documents().currentType(), 2);
}

// The finished capture's screens take 0.6 s to go; a capture asked for meanwhile is refused
// like one asked for while a capture is on screen: the finished one reaches the host whole.
TEST_F(CaptureFlowTest, ACaptureAskedForWhileTheLastGoesDownIsRefused) {
    for (const double into : {0.1, 0.45}) {
        SCOPED_TRACE(into);
        host = std::make_shared<DocumentsRecorder>();
        documents().setDelegate(host);
        documents().captureDocuments(nationality(), passport());
        ASSERT_TRUE(captureSide());
        clock_->advance(dispatch::Duration(into));
        documents().captureDocuments(nationality(), idCard(9));
        idle();
        EXPECT_FALSE(top<NewCameraViewController>());

        clock_->advance(dispatch::Duration(1));
        EXPECT_EQ(host->events(), Strings{"userFinishCapturingDocument front"});
        EXPECT_FALSE(root->presentedViewController());
        const auto captured = documents().capturedImages();
        ASSERT_TRUE(captured);
        EXPECT_EQ(DocumentsRecorder::sides(*captured), "front");
        EXPECT_EQ(documents().currentType(), 2);

        // Once the host has heard of it, the next capture starts, with the camera free.
        documents().captureDocuments(nationality(), idCard(9));
        auto next = runningCamera();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->documentType, DocumentTypeEnum::id);
        EXPECT_FALSE(documents().capturedImages());
        ASSERT_TRUE(driver->tap(*next->closeButton.lock()));
        idle();
        clock_->advance(dispatch::Duration(1));
        EXPECT_EQ(host->events(),
                  (Strings{"userFinishCapturingDocument front", "userDidCloseCamera"}));
    }
}

// Without the kit's resources there is no screen to show: the host hears so at once, from
// the main thread or from another one, instead of waiting for a screen that never comes.
TEST_F(CaptureFlowTest, ACameraScreenThatCannotBeLoadedEndsTheCaptureWithAnError) {
    using platform::foundation::Bundle;
    struct Case {
        const char* name;
        Bundle bundle;
        std::string where;
    };
    const std::vector<Case> cases{
        {"no folder", Bundle(), "no folder"},
        {"a folder without the storyboard", Bundle(TOLVARENZO_TEST_DATA_DIR "/capture-host"),
         TOLVARENZO_TEST_DATA_DIR "/capture-host"},
        {"a scene of another class", Bundle(TOLVARENZO_TEST_DATA_DIR "/other-scenes"),
         TOLVARENZO_TEST_DATA_DIR "/other-scenes"},
    };
    const auto failed = errorEvent(TolvarenzoError::imageLoadingError);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bundle::setFramework(c.bundle);
        host = std::make_shared<DocumentsRecorder>();
        documents().setDelegate(host);
        platform::foundation::ConsoleCapture console;
        documents().captureDocuments(nationality(), passport());
        EXPECT_EQ(host->events(), Strings{failed});
        EXPECT_EQ(console.lines(),
                  Strings{"Error: cannot load the screen NewCameraViewController of the "
                          "storyboard Tolvarenzo in " +
                          c.where});

        std::thread other([] {
            Tolvarenzo::documentsCheck().captureDocuments(nationality(), passport(),
                                                          std::nullopt);
        });
        other.join();
        idle();
        EXPECT_EQ(host->events(), (Strings{failed, failed}));
        EXPECT_FALSE(root->presentedViewController());
    }

    // With its resources back the kit shows its screen again.
    Bundle::setFramework(Bundle(TOLVARENZO_BUILD_RESOURCES_DIR));
    documents().captureDocuments(nationality(), passport());
    EXPECT_TRUE(runningCamera());
}

TEST_F(CaptureFlowTest, WithoutAJourneyNothingIsShownAndTheHostIsTold) {
    facade::FacadeAccess::setJourneySession(std::nullopt);
    platform::foundation::ConsoleCapture console;
    documents().captureDocuments(nationality(), passport());
    idle();
    EXPECT_EQ(console.text(),
              "Generate journey session\nCall Tolvarenzo.shared.setSettings(WITH_PARAMETERS)\n");
    EXPECT_EQ(host->events(), Strings{errorEvent(TolvarenzoError::journeyIsNotGenerated)});
    EXPECT_FALSE(root->presentedViewController());

    // An empty token is a session.
    facade::FacadeAccess::setJourneySession("");
    documents().captureDocuments(nationality(), NationalityIDType(std::nullopt, std::nullopt, 1));
    auto camera = runningCamera();
    ASSERT_TRUE(camera);
    // No name: one side, as a passport; no type number: 1.
    EXPECT_EQ(camera->documentType, DocumentTypeEnum::passport);
    EXPECT_EQ(documents().currentType(), 1);
}

TEST_F(CaptureFlowTest, AFocusThatCannotBeSetLeavesTheCaptureRunning) {
    documents().captureDocuments(nationality(), passport());
    auto camera = runningCamera();
    ASSERT_TRUE(camera);
    device_->setLockFailure(platform::foundation::Error{"tolvarenzo.camera", 3, "locked"});
    // A touch on the preview asks for focus there; the device refuses.
    ASSERT_TRUE(driver->tap(*camera->cameraView.lock()));
    idle();
    device_->setLockFailure(std::nullopt);
    EXPECT_TRUE(host->events().empty());
    EXPECT_EQ(top<NewCameraViewController>(), camera);
    EXPECT_TRUE(photograph(*camera));
}

TEST_F(CaptureFlowTest, AfterTheHostTookTheScreensDownANewCaptureStarts) {
    struct Case {
        const char* name;
        double before;  // seconds of the identity card's hand-over run before the host acts
    };
    // On the front side, and in the middle of the hand-over to the back side.
    for (const auto& c : {Case{"front side", -1}, Case{"during the hand-over", 0.5}}) {
        SCOPED_TRACE(c.name);
        documents().captureDocuments(nationality(), idCard());
        ASSERT_TRUE(runningCamera());
        if (c.before >= 0) {
            ASSERT_TRUE(captureSide());
            clock_->advance(dispatch::Duration(c.before));
            // The front side's screens are down, the back camera not yet up: no second
            // capture.
            documents().captureDocuments(nationality(), passport());
            idle();
            EXPECT_FALSE(top<NewCameraViewController>());
            clock_->advance(dispatch::Duration(0.2));
            ASSERT_TRUE(top<NewCameraViewController>());
            EXPECT_EQ(top<NewCameraViewController>()->documentSide, DocumentSideEnum::back);
        }
        root->dismiss(false);
        idle();
        documents().captureDocuments(nationality(), passport());
        auto again = runningCamera();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->documentType, DocumentTypeEnum::passport);
        root->dismiss(false);
        idle();
        clock_->advance(dispatch::Duration(1));
    }
}

// The synthetic scene is a document held up to a phone's back camera, as the example host
// shows it: through capture, crop and confirmation every side comes out landscape, and what
// was captured can be told apart (a card's back from its front, a passport from a card).
TEST_F(CaptureFlowTest, AHeldUpDocumentComesOutLandscapeAndEachPageItsOwn) {
    using camera::ScenePage;
    struct Case {
        const char* name;
        NationalityIDType type;
        std::vector<ScenePage> pages;
    };
    const Case cases[] = {{"identity card", idCard(), {ScenePage::cardFront, ScenePage::cardBack}},
                          {"passport", passport(), {ScenePage::passportDataPage}}};
    std::vector<ui::Image> captured;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera::SceneSettings held;
        held.jitterFraction = 0;
        held.cardWidthFraction = 0.8;
        camera::SyntheticFrameSource scene(held, 30, {frameWidth, frameHeight});
        const auto eventsBefore = host->events().size();
        documents().captureDocuments(nationality(), c.type);
        for (const auto page : c.pages) {
            scene.setPage(page);
            auto camera = runningCamera();
            ASSERT_TRUE(camera);
            for (int i = 0; i < 3; ++i) {
                const auto frame = scene.nextFrame(std::nullopt);
                ASSERT_TRUE(frame);
                const auto corners =
                    scene.corners(frame->presentationTime, frameWidth, frameHeight);
                ASSERT_TRUE(corners);
                std::array<cv::Point2d, 4> outline;
                const auto points = corners->points();
                for (int k = 0; k < 4; ++k) outline[k] = {points[k].x, points[k].y};
                ASSERT_TRUE(showFrame(*camera, frame->bitmap, outline));
            }
            ASSERT_TRUE(driver->tap(*camera->captureButton.lock()));
            runUntil([&] { return top<EditImageUIViewController>() != nullptr; });
            idle();
            auto cropScreen = top<EditImageUIViewController>();
            ASSERT_TRUE(cropScreen);
            auto review = crop(*cropScreen);
            ASSERT_TRUE(review);
            ASSERT_TRUE(driver->tap(*review->confirmButton.lock()));
            idle();
            clock_->advance(dispatch::Duration(0.61));
        }
        clock_->advance(dispatch::Duration(1));
        ASSERT_EQ(host->events().size(), eventsBefore + 1);
        const auto documents = host->documents();
        ASSERT_EQ(documents.size(), c.pages.size());
        for (const auto& d : documents) {
            ASSERT_TRUE(d.image);
            const auto size = d.image->size();
            EXPECT_GT(size.width, 1.3 * size.height) << size.width << "x" << size.height;
            captured.push_back(d.image->normalized());
        }
    }
    ASSERT_EQ(captured.size(), 3u);
    const auto pixels = [](const ui::Image& image) {
        const auto& b = image.bitmap();
        return cv::Mat(b.height, b.width, CV_8UC4, const_cast<std::uint8_t*>(b.row(0)),
                       static_cast<std::size_t>(b.stride));
    };
    for (std::size_t i = 0; i < captured.size(); ++i) {
        for (std::size_t j = i + 1; j < captured.size(); ++j) {
            SCOPED_TRACE(std::to_string(i) + " and " + std::to_string(j));
            // Compared at one size: far apart on average, not only in a few pixels.
            cv::Mat a = pixels(captured[i]);
            cv::Mat b;
            cv::resize(pixels(captured[j]), b, a.size());
            EXPECT_GT(cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total()), 20);
        }
    }
}

}  // namespace
}  // namespace tolvarenzo::testing
