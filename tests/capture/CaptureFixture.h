#pragma once

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/DocumentsAccess.h"
#include "capture/EditImageUIViewController.h"
#include "capture/NewCameraViewController.h"
#include "capture/ReviewImageViewController.h"
#include "capture/extensions/TopMostViewController.h"
#include "facade/FacadeAccess.h"
#include "scanning/CaptureSessionManager.h"
#include "scanning/ScanningFixture.h"
#include "tolvarenzo/capture/TolvarenzoDocuments.h"
#include "tolvarenzo/facade/Tolvarenzo.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/foundation/Console.h"
#include "tolvarenzo/platform/ui/Driver.h"
#include "tolvarenzo/platform/ui/FeedbackGenerator.h"
#include "tolvarenzo/platform/ui/Window.h"
#include "tolvarenzo/platform/vision/Observation.h"

namespace tolvarenzo::testing {

namespace ui = platform::ui;
namespace dispatch = platform::dispatch;

// The host's side of the document capture: every report in order, with the clock's time.
class DocumentsRecorder : public TolvarenzoDocumentsDelegate {
  public:
    void userDidCloseCamera() override { add("userDidCloseCamera"); }
    void userFinishCapturingDocument(const std::vector<TolvarenzoDocument>& documents) override {
        add("userFinishCapturingDocument " + sides(documents));
        std::lock_guard lock(mutex_);
        documents_ = documents;
    }
    void didFinishWithError(TolvarenzoError error) override {
        add("didFinishWithError " + std::to_string(rawValue(error)));
    }
    void userFinishCapturingDocumentsWithResponse(
        const std::vector<TolvarenzoDocument>& documents,
        const TolvarenzoDocumentVerificationResponse&) override {
        add("withResponse " + sides(documents));
    }
    void userFinishCapturingDocumentsWithError(const std::vector<TolvarenzoDocument>& documents,
                                               TolvarenzoError error) override {
        add("withError " + sides(documents) + " " + std::to_string(rawValue(error)));
    }

    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<dispatch::TimePoint> times() const {
        std::lock_guard lock(mutex_);
        return times_;
    }
    std::vector<TolvarenzoDocument> documents() const {
        std::lock_guard lock(mutex_);
        return documents_;
    }

    static std::string sides(const std::vector<TolvarenzoDocument>& documents) {
        std::string out;
        for (const auto& d : documents) {
            if (!out.empty())
                out += ",";
            out += !d.documentSide                              ? "?"
                   : *d.documentSide == DocumentSideEnum::front ? "front"
                                                                : "back";
        }
        return out;
    }

    // Every delegate call arrives on the main thread.
    int callsOffTheMainThread() const {
        std::lock_guard lock(mutex_);
        return callsOffTheMainThread_;
    }

  private:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        times_.push_back(dispatch::now());
        callsOffTheMainThread_ += dispatch::isMainThread() ? 0 : 1;
    }
    mutable std::mutex mutex_;
    int callsOffTheMainThread_ = 0;
    std::vector<std::string> events_;
    std::vector<dispatch::TimePoint> times_;
    std::vector<TolvarenzoDocument> documents_;
};

inline std::string errorEvent(TolvarenzoError e) {
    return "didFinishWithError " + std::to_string(rawValue(e));
}

// A frame as the back camera's sensor sees it: a dark desk and a white card whose printed
// top-left corner carries a red patch, at the given corners (pixels, top-left origin).
inline ui::Bitmap cardFrame(int width, int height, const std::vector<cv::Point>& corners) {
    cv::Mat frame(height, width, CV_8UC4, cv::Scalar(40, 40, 40, 255));
    cv::fillConvexPoly(frame, corners, cv::Scalar(245, 245, 245, 255), cv::LINE_AA);
    const cv::Point tl = corners[0], tr = corners[1], bl = corners[3];
    // A patch a fifth of the way along both edges from the top-left corner.
    const cv::Point2d u = cv::Point2d(tr - tl) * 0.2, v = cv::Point2d(bl - tl) * 0.2;
    const cv::Point2d o = cv::Point2d(tl) + (u + v) * 0.25;
    std::vector<cv::Point> patch{cv::Point(o), cv::Point(o + u), cv::Point(o + u + v),
                                 cv::Point(o + v)};
    cv::fillConvexPoly(frame, patch, cv::Scalar(30, 30, 230, 255), cv::LINE_AA);
    return ui::Bitmap::copyOf(frame.cols, frame.rows, static_cast<int>(frame.step[0]), frame.data);
}

// A key window with the host's own screen, the back camera fed by hand with the camera
// allowed, the kit's storyboard, a host bundle holding the two button images (and no
// texts, so keys show as themselves), a journey session, and the documents object's
// reports recorded.
class CaptureFixture : public ScanningFixture {
  protected:
    static constexpr int frameWidth = 1920;
    static constexpr int frameHeight = 1080;

    void SetUp() override {
        ScanningFixture::SetUp();
        platform::foundation::Bundle::setMain(
            platform::foundation::Bundle(TOLVARENZO_TEST_DATA_DIR "/capture-host"));
        platform::foundation::Bundle::setFramework(
            platform::foundation::Bundle(TOLVARENZO_BUILD_RESOURCES_DIR));
        capture::DocumentsAccess::resetForTesting();
        facade::FacadeAccess::resetForTesting();
        facade::FacadeAccess::setJourneySession("token", "journey");
        ui::FeedbackRecorder::shared().clear();
        window = std::make_shared<ui::Window>();
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        driver = std::make_unique<ui::Driver>(window);
        host = std::make_shared<DocumentsRecorder>();
        documents().setDelegate(host);
    }

    void TearDown() override {
        if (root->presentedViewController()) {
            root->dismiss(false);
        }
        dispatch::RunLoop::main().runUntilIdle();
        clock_->advance(dispatch::Duration(5));
        capture::DocumentsAccess::resetForTesting();
        facade::FacadeAccess::resetForTesting();
        driver.reset();
        root.reset();
        window.reset();
        ScanningFixture::TearDown();
    }

    static TolvarenzoDocuments& documents() { return Tolvarenzo::documentsCheck(); }

    static NationalityIDType idCard(std::optional<std::int64_t> typeID = 1) {
        return NationalityIDType(typeID, NationalityIdTypeName::idCard, 2);
    }
    static NationalityIDType passport(std::optional<std::int64_t> typeID = 2) {
        return NationalityIDType(typeID, NationalityIdTypeName::passport, 1);
    }
    static Nationality nationality() { return Nationality(1, "JO", "Jordan", std::nullopt); }

    template <class T>
    std::shared_ptr<T> top() {
        return std::dynamic_pointer_cast<T>(topMostViewController());
    }

    void idle() { driver->runUntilIdle(); }

    // The camera screen on top, once its camera runs.
    std::shared_ptr<NewCameraViewController> runningCamera() {
        idle();
        auto camera = top<NewCameraViewController>();
        if (!camera)
            return nullptr;
        const bool running = runUntil([&] {
            return camera->controller && camera->controller->captureSessionManager() &&
                   camera->controller->captureSessionManager()->captureSession()->isRunning();
        });
        return running ? camera : nullptr;
    }

    // The card where the camera sees it, in frame pixels.
    static std::vector<cv::Point> cardCorners() {
        return {{560, 300}, {1380, 280}, {1400, 800}, {540, 790}};
    }

    // One frame of the card through `camera`'s running session, with its outline detected.
    // False when no session took it.
    bool showCard(NewCameraViewController& camera) {
        const auto corners = cardCorners();
        std::array<cv::Point2d, 4> outline;
        std::copy(corners.begin(), corners.end(), outline.begin());
        return showFrame(camera, cardFrame(frameWidth, frameHeight, corners), outline);
    }

    // One sensor frame through `camera`'s running session, with the document outline at
    // `corners` (frame pixels, top-left origin; top-left corner of the document first).
    bool showFrame(NewCameraViewController& camera, const ui::Bitmap& frame,
                   const std::array<cv::Point2d, 4>& corners) {
        const auto n = [](cv::Point2d p) {
            return platform::graphics::Point{p.x / frameWidth, 1.0 - p.y / frameHeight};
        };
        detector_->enqueueObservations({platform::vision::RectangleObservation(
            n(corners[0]), n(corners[1]), n(corners[2]), n(corners[3]), 0.95f)});
        const bool taken = source_->push(frame, camera::MediaTime::make(frameIndex_++, 30));
        if (auto queue = camera.controller->captureSessionManager()->frameQueue())
            queue->drain();
        idle();
        return taken;
    }

    // Shows the card until the camera outlines it (three frames) and presses capture; the
    // crop screen that follows.
    std::shared_ptr<EditImageUIViewController> photograph(NewCameraViewController& camera) {
        for (int i = 0; i < 3; ++i) {
            if (!showCard(camera))
                return nullptr;
        }
        if (!driver->tap(*camera.captureButton.lock()))
            return nullptr;
        runUntil([&] { return top<EditImageUIViewController>() != nullptr; });
        idle();
        return top<EditImageUIViewController>();
    }

    std::shared_ptr<ReviewImageViewController> crop(EditImageUIViewController& screen) {
        if (!driver->tap(*screen.cropButton.lock()))
            return nullptr;
        idle();
        return top<ReviewImageViewController>();
    }

    // One side from camera to confirmation.
    bool captureSide() {
        auto camera = runningCamera();
        if (!camera)
            return false;
        auto cropScreen = photograph(*camera);
        if (!cropScreen)
            return false;
        auto review = crop(*cropScreen);
        if (!review)
            return false;
        const bool tapped = driver->tap(*review->confirmButton.lock());
        idle();
        return tapped;
    }

    double secondsSince(dispatch::TimePoint start, dispatch::TimePoint t) const {
        return std::chrono::duration<double>(t - start).count();
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::unique_ptr<ui::Driver> driver;
    std::shared_ptr<DocumentsRecorder> host;
    std::int64_t frameIndex_ = 0;
};

}  // namespace tolvarenzo::testing
