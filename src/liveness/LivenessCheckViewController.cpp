/*
 * Runs the liveness challenge screen from camera permission to one captured still. viewDidLoad
 * checks permission, then configureSteps arranges the challenges, builds the face detector and
 * starts the front camera. Each frame reaches handleFrame on the camera queue and goes to
 * detectFaces, whose result comes back through handleDetectedFaces to evaluate. A pass appends a
 * code and nextStep advances with a ten-second timer; no face, several faces or a time-out send
 * the run back to the face check through resetSteps. Atomics mirror the counts the camera queue
 * reads, and generation_ discards detector results that predate a reset.
 */
#include "liveness/LivenessCheckViewController.h"

#include <algorithm>
#include <random>
#include <sstream>

#include "capture/extensions/BlurEffect.h"
#include "liveness/ChallengeList.h"
#include "liveness/DetectionOptionsInfo.h"
#include "liveness/Localized.h"
#include "liveness/SessionPresetChoice.h"
#include "records/DeviceData.h"
#include "tolvarenzo/liveness/PixelBufferImage.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/Console.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/Window.h"

namespace tolvarenzo {

namespace camera = platform::camera;
namespace dispatch = platform::dispatch;
namespace face = platform::face;
namespace ui = platform::ui;
using liveness::localized;

namespace {

// Case spellings used only for the console print of the arranged list in configureSteps.
const char* caseName(DetectionOptions option) {
    switch (option) {
        case DetectionOptions::blink:
            return "blink";
        case DetectionOptions::lookRight:
            return "lookRight";
        case DetectionOptions::lookLeft:
            return "lookLeft";
        case DetectionOptions::singleFaceDetect:
            return "singleFaceDetect";
        case DetectionOptions::smile:
            return "smile";
    }
    return "";
}

// One engine per thread, seeded once from the random device on first use, so later screens on the
// same thread continue its sequence rather than reseeding.
std::mt19937& shuffleSource() {
    thread_local std::mt19937 engine{std::random_device{}()};
    return engine;
}

// An outlet kept weakly that runs `hook` on the view as it is connected.
template <class T, class Hook>
ui::ViewController::OutletSetter outlet(std::weak_ptr<T>& field, Hook hook) {
    // The field is captured by reference, so the setter must not run after the controller owning
    // the field is gone.
    return [&field, hook](const std::shared_ptr<ui::View>& view) {
        auto typed = std::dynamic_pointer_cast<T>(view);
        // A view of another type returns false without touching the field or running the hook.
        if (!typed)
            return false;
        field = typed;
        hook(*typed);
        return true;
    };
}

}  // namespace

// Outlets and actions are registered by their storyboard names. The hooks run as each view
// connects, so the blur, error panel and face blur start hidden and two texts start localised.
LivenessCheckViewController::LivenessCheckViewController() {
    registerOutlet("cameraView", cameraView_);
    registerOutlet("blurryView", outlet(blurryView_, [](ui::View& v) { v.setHidden(true); }));
    registerOutlet("errorLabel", errorLabel_);
    registerOutlet("errorView", outlet(errorView_, [](ui::StackView& v) { v.setHidden(true); }));
    registerOutlet("errorOkButton", outlet(errorOkButton_, [](ui::Button& b) {
                       b.titleLabel()->setText(localized("Ok"));
                   }));
    registerOutlet("closeButton", closeButton_);
    registerOutlet("requestLabel", requestLabel_);
    registerOutlet("stepNumberLabel", stepNumberLabel_);
    registerOutlet("timerLabel", timerLabel_);
    registerOutlet("warningLabel", warningLabel_);
    registerOutlet("faceBlurView", outlet(faceBlurView_, [](ui::View& v) { v.setHidden(true); }));
    registerOutlet("keepSteadyLabel", outlet(keepSteadyLabel_, [](ui::Label& l) {
                       l.setText(localized("Keep Steady, Don't move a lot"));
                   }));
    // The close button cancels the run; the Ok button dismisses the error panel and restarts the
    // camera if the screen is still open.
    registerAction("closeButtonAction:", [this](ui::View*) { cancelLivenessCheck(); });
    registerAction("errorOkButtonAction:", [this](ui::View*) { hideError(); });
}

// Stops the repeating timer and the capture session directly, for the case where viewDidDisappear
// never closed them.
LivenessCheckViewController::~LivenessCheckViewController() {
    if (timer_) {
        timer_->invalidate();
    }
    if (videoCapture_) {
        videoCapture_->captureSession()->stopRunning();
    }
}

// Three outcomes: an authorized status starts at once, notDetermined defers to accessAnswered, and
// any other status goes straight to the delegate as denied.
void LivenessCheckViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    const auto status = camera::CaptureDevice::authorizationStatus(camera::MediaType::video);
    if (status == camera::AuthorizationStatus::authorized) {
        configureSteps();
        return;
    }
    if (status == camera::AuthorizationStatus::notDetermined) {
        // Nobody has been asked yet: ask, and go on once the answer is yes.
        auto weak = std::weak_ptr<LivenessCheckViewController>(
            std::static_pointer_cast<LivenessCheckViewController>(shared_from_this()));
        // The answer is moved to the main queue, where the step state and the views live. The weak
        // pointer lets a screen that is gone drop the answer.
        camera::CaptureDevice::requestAccess(camera::MediaType::video, [weak](bool granted) {
            dispatch::Queue::main().async([weak, granted] {
                if (auto self = weak.lock())
                    self->accessAnswered(granted);
            });
        });
        return;
    }
    reportAccessDenied();
}

void LivenessCheckViewController::accessAnswered(bool granted) {
    // The person may have closed the screen while the prompt was up; configuring then would start
    // a camera nobody sees.
    if (closed_.load()) {
        return;
    }
    if (granted) {
        configureSteps();
        return;
    }
    reportAccessDenied();
}

void LivenessCheckViewController::reportAccessDenied() {
    if (delegate_) {
        delegate_->livenessCheckCameraAccessDenied();
    }
}

void LivenessCheckViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // Covered by another full-screen controller is not closed: the check goes on once it
    // shows again. Only a screen taken down has no presenter any more.
    if (presentingViewController()) {
        return;
    }
    // The same closing as cancel, without the delegate call: later frames, detector results and
    // the still all check closed_ or generation_ and stop.
    closed_.store(true);
    ++generation_;
    if (timer_) {
        timer_->invalidate();
    }
    stopCamera();
}

void LivenessCheckViewController::configureSteps() {
    dispatch::Queue::main().async([weak = std::weak_ptr<ui::View>(blurryView_)] {
        if (auto view = weak.lock()) {
            addBlurEffect(*view, ui::BlurEffectStyle::dark);
        }
    });
    // The arranged list always begins with the face check and ends with the smile. An absent or
    // empty host list gives [singleFaceDetect, smile], a count of 2.
    detectionOptions_ = liveness::arrangeChallenges(arrayOfDetectOptions_,
                                                    isDetectionOptionsSorted_, shuffleSource());
    // Mirrored into an atomic because handleFrame compares it with completedStepsCount_ on the
    // camera queue.
    detectionOptionsCount_.store(detectionOptions_.size());

    // Prints for example [singleFaceDetect, blink, smile].
    std::ostringstream list;
    list << "[";
    for (std::size_t i = 0; i < detectionOptions_.size(); ++i) {
        list << (i ? ", " : "") << caseName(detectionOptions_[i]);
    }
    list << "]";
    platform::foundation::print(list.str());

    // The run starts on the face check at index 0. The timer starts only from nextStep, so the
    // face check itself has no time limit.
    currentStepEnum_ = DetectionOptions::singleFaceDetect;
    // Detector before camera: every frame handleFrame receives is passed to faceDetector_, which
    // must already exist.
    configureFaceDetector();
    configureCamera();
}

void LivenessCheckViewController::configureFaceDetector() {
    // evaluate reads the eye-open and smiling probabilities, which the classification mode asks
    // for. Faces smaller than 0.1 relative to the image are not reported.
    options_.performanceMode = face::PerformanceMode::accurate;
    options_.landmarkMode = face::LandmarkMode::all;
    options_.classificationMode = face::ClassificationMode::all;
    options_.contourMode = face::ContourMode::none;
    options_.isTrackingEnabled = false;
    options_.minFaceSize = 0.1;
    faceDetector_ = face::FaceDetector::faceDetector(options_);
    if (auto label = requestLabel()) {
        label->setText(firstTitle());
    }
}

void LivenessCheckViewController::configureCamera() {
    // setFps(5) sets the rate at which frames reach handleFrame, and each frame becomes one
    // detector call while challenges remain.
    videoCapture_ = liveness::TolvarenzoCameraPreview::make();
    auto self = std::static_pointer_cast<LivenessCheckViewController>(shared_from_this());
    // Held weakly by the preview, so the camera does not keep the screen alive.
    videoCapture_->setDelegate(std::weak_ptr<liveness::TolvarenzoCameraPreviewDelegate>(self));
    videoCapture_->setFps(5);

    // The preset depends on the key window's top safe-area inset and the device model; with no key
    // window the inset stays empty.
    std::optional<double> topInset;
    if (auto window = ui::Application::shared().keyWindow()) {
        topInset = window->safeAreaInsets().top;
    }
    const auto preset = liveness::livenessSessionPreset(topInset, modelName());

    // The preview layer is attached and sized before the session is started, so frames only begin
    // once the layer is in place.
    videoCapture_->setUp(camera::MediaType::video, camera::DevicePosition::front, preset,
                         [this](bool configured) {
                             // Without frames no challenge could ever pass: the host hears
                             // so now rather than after its own time-out.
                             if (!configured) {
                                 if (delegate_) {
                                     delegate_->livenessCheckCameraUnavailable();
                                 }
                                 return;
                             }
                             if (auto layer = videoCapture_->previewLayer()) {
                                 if (auto view = cameraView()) {
                                     view->layer()->addSublayer(layer);
                                 }
                                 layoutPreviewLayer();
                             }
                             if (!videoCapture_->captureSession()->isRunning()) {
                                 videoCapture_->captureSession()->startRunning();
                             }
                         });
}

void LivenessCheckViewController::layoutPreviewLayer() {
    // Holds the preview strongly and the camera view weakly; nothing happens if the view is gone
    // or the preview has no layer.
    dispatch::Queue::main().async(
        [weak = std::weak_ptr<ui::View>(cameraView_), capture = videoCapture_] {
            auto view = weak.lock();
            if (view && capture->previewLayer()) {
                capture->previewLayer()->setFrame(view->bounds());
            }
        });
}

// Without a delegate the gesture is reported as unhandled; with one it cancels like the close
// button.
bool LivenessCheckViewController::accessibilityPerformEscape() {
    if (!delegate_) {
        return false;
    }
    cancelLivenessCheck();
    return true;
}

void LivenessCheckViewController::cancelLivenessCheck() {
    // Without a delegate nobody can take the screen down, so the run is left going.
    if (!delegate_) {
        return;
    }
    // The screen is on its way out: nothing that is still in flight may act any more.
    closed_.store(true);
    ++generation_;
    delegate_->livenessCheckCancelled();
}

// Empty until configureSteps has arranged the list.
std::string LivenessCheckViewController::firstTitle() const {
    return detectionOptions_.empty() ? std::string() : liveness::title(detectionOptions_.front());
}

// The only writer of completedSteps_, so the atomic count handleFrame reads moves with the vector.
void LivenessCheckViewController::setCompletedSteps(std::vector<int> steps) {
    completedSteps_ = std::move(steps);
    completedStepsCount_.store(completedSteps_.size());
}

// The first half of both resets: back to the face check at index 0, the timer stopped, and
// generation_ bumped so detector results from before the reset are dropped.
void LivenessCheckViewController::resetCommon() {
    currentStep_ = 0;
    currentStepEnum_ = DetectionOptions::singleFaceDetect;
    if (auto label = requestLabel()) {
        label->setText(firstTitle());
    }
    if (timer_) {
        timer_->invalidate();
    }
    ++generation_;
}

// The second half: the passed list is emptied only after the caller has read its size to decide
// whether to report.
void LivenessCheckViewController::resetTail() {
    setCompletedSteps({});
    if (auto label = stepNumberLabel()) {
        label->setText(std::string());
    }
}

// With a message, it is always reported and shown. Without one, only a run with two or more passes
// reports and shows the default text. For example, a time-out after passes [1, 2] shows the
// time-out text, and passes [1] with no message restart silently.
void LivenessCheckViewController::resetSteps(std::optional<std::string> message) {
    resetCommon();
    if (completedSteps_.size() >= 2) {
        const std::string text =
            message.value_or(localized("Please don't move during the Liveness check"));
        reportFailure(text);
        showError(text);
    } else if (message) {
        reportFailure(*message);
        showError(*message);
    }
    resetTail();
}

// The no-face reset reports the default text only after two or more passes and never shows the
// panel, so losing the face during the face check restarts silently.
void LivenessCheckViewController::resetSteps() {
    resetCommon();
    if (completedSteps_.size() >= 2) {
        reportFailure(localized("Please don't move during the Liveness check"));
    }
    resetTail();
}

void LivenessCheckViewController::reportFailure(const std::string& message) {
    if (delegate_) {
        delegate_->livenessCheckFailed(message);
    }
}

// Does nothing when there is no preview or the session is already stopped.
void LivenessCheckViewController::stopCamera() {
    if (videoCapture_ && videoCapture_->captureSession()->isRunning()) {
        videoCapture_->captureSession()->stopRunning();
    }
}

// Stops frames and bumps generation_, so nothing in flight changes the steps while the panel is
// up; hideError restarts the camera.
void LivenessCheckViewController::showError(const std::string& message) {
    stopCamera();
    errorShown_ = true;
    ++generation_;
    if (auto view = errorView())
        view->setHidden(false);
    if (auto view = blurryView())
        view->setHidden(false);
    if (auto label = errorLabel())
        label->setText(message);
}

// Every showError comes from resetSteps, which has already reset the steps, so the restarted run
// begins again at the face check.
void LivenessCheckViewController::hideError() {
    if (auto view = errorView())
        view->setHidden(true);
    if (auto view = blurryView())
        view->setHidden(true);
    errorShown_ = false;
    if (!closed_.load() && videoCapture_ && !videoCapture_->captureSession()->isRunning()) {
        videoCapture_->captureSession()->startRunning();
    }
}

// Runs after each pass. A passed list as long as the arranged list means the run is complete: the
// labels and timer are put away, generation_ is bumped, and needToTakePhoto_ is set for
// handleFrame.
void LivenessCheckViewController::nextStep() {
    if (completedSteps_.size() == detectionOptions_.size()) {
        currentStep_ = static_cast<int>(completedSteps_.size());
        currentStepEnum_ = DetectionOptions::smile;
        if (auto label = stepNumberLabel()) {
            label->setHidden(true);
            label->setText(std::string());
        }
        if (auto label = timerLabel())
            label->setHidden(true);
        if (auto label = requestLabel())
            label->setText(localized("Liveness check completed successfully"));
        if (timer_)
            timer_->invalidate();
        ++generation_;
        needToTakePhoto_.store(true);
        return;
    }
    // Once completion is flagged, no further step is started.
    if (needToTakePhoto_.load()) {
        return;
    }
    if (auto label = stepNumberLabel()) {
        label->setHidden(false);
        // Example: with four challenges, after the face check passes, completed is 1 and the label
        // reads Step 1/3.
        label->setText(localized("Step") + " " + std::to_string(completedSteps_.size()) + "/" +
                       std::to_string(static_cast<long>(detectionOptions_.size()) - 1));
    }
    // currentStep_ equals the passed count here, because each pass adds one code and one increment
    // and each reset zeroes both. This branch runs only while that count is below the list size,
    // so the index stays in range.
    currentStep_ += 1;
    currentStepEnum_ = detectionOptions_[static_cast<std::size_t>(currentStep_)];
    if (auto label = requestLabel())
        label->setText(liveness::title(*currentStepEnum_));
    startStepTimer();
}

void LivenessCheckViewController::startStepTimer() {
    // Ten seconds per challenge, counted down by a repeating one-second timer. Any earlier timer
    // is stopped first, so only one ticks.
    remainingTime_ = 10;
    if (auto label = timerLabel())
        label->setText("10");
    if (timer_)
        timer_->invalidate();
    auto weak = std::weak_ptr<LivenessCheckViewController>(
        std::static_pointer_cast<LivenessCheckViewController>(shared_from_this()));
    // The timer holds the controller weakly, so the ticks of a screen that is gone do nothing.
    timer_ =
        dispatch::Timer::scheduledTimer(dispatch::Duration(1.0), true, [weak](dispatch::Timer&) {
            if (auto self = weak.lock())
                self->stepTimerTick();
        });
}

// After ten ticks the count reaches 0, and resetSteps stops this timer in resetCommon and shows
// the time-out panel.
void LivenessCheckViewController::stepTimerTick() {
    remainingTime_ -= 1;
    if (auto label = timerLabel())
        label->setText(std::to_string(remainingTime_));
    if (remainingTime_ == 0) {
        resetSteps(
            localized("Time ended, please perform the required action before the time ends"));
    }
}

// Camera queue: reads only atomics and the pointers fixed before the camera started. While
// challenges remain, each frame goes to the detector. Once all are passed and completion is
// flagged, one frame stops the camera and hands its buffer to captureStill on main after 0.4 s.
void LivenessCheckViewController::handleFrame(
    const std::optional<camera::PixelBuffer>& pixelBuffer) {
    if (!pixelBuffer || closed_.load()) {
        return;
    }
    if (completedStepsCount_.load() != detectionOptionsCount_.load()) {
        if (auto image = pixelBuffer->makeImage()) {
            detectFaces(*image);
        }
        return;
    }
    // exchange returns the old value, so exactly one frame sees false and goes on; every later
    // frame returns here.
    if (!needToTakePhoto_.load() || stillScheduled_.exchange(true)) {
        return;
    }
    stopCamera();
    auto weak = std::weak_ptr<LivenessCheckViewController>(
        std::static_pointer_cast<LivenessCheckViewController>(shared_from_this()));
    dispatch::Queue::main().asyncAfter(dispatch::Duration(0.4), [weak, buffer = *pixelBuffer] {
        if (auto self = weak.lock())
            self->captureStill(buffer);
    });
}

void LivenessCheckViewController::detectFaces(const ui::Image& image) {
    // The generation is read when the frame is sent, so handleDetectedFaces can recognise a result
    // begun before a reset, the panel or closing.
    const auto generation = generation_.load();
    auto weak = std::weak_ptr<LivenessCheckViewController>(
        std::static_pointer_cast<LivenessCheckViewController>(shared_from_this()));
    faceDetector_->process(image, image.imageOrientation(),
                           [weak, generation](std::optional<std::vector<face::Face>> faces,
                                              std::optional<platform::foundation::Error> error) {
                               if (auto self = weak.lock())
                                   self->handleDetectedFaces(generation, faces, error);
                           });
}

void LivenessCheckViewController::handleDetectedFaces(
    std::uint64_t generation, const std::optional<std::vector<face::Face>>& faces,
    const std::optional<platform::foundation::Error>& error) {
    // A result from before a reset, or arriving once the run is over or the panel is up,
    // describes a picture that no longer counts.
    if (generation != generation_.load() || closed_.load() || needToTakePhoto_.load() ||
        errorShown_) {
        return;
    }
    // A detector error changes nothing; the next frame simply tries again.
    if (error) {
        return;
    }
    // No face resets to the face check, reporting only after two passes. Two or more faces reset
    // with the one-face message.
    if (!faces || faces->empty()) {
        resetSteps();
        return;
    }
    if (faces->size() == 1) {
        evaluate(faces->front());
        return;
    }
    resetSteps(localized("Make sure there is only one Face in the camera frame"));
}

// Judges only the current challenge. A code already in the passed list is ignored, so one
// challenge cannot pass twice. On a pass the code is appended and nextStep moves on.
void LivenessCheckViewController::evaluate(const face::Face& face) {
    if (!currentStepEnum_) {
        return;
    }
    const int code = liveness::stepCode(*currentStepEnum_);
    if (std::find(completedSteps_.begin(), completedSteps_.end(), code) != completedSteps_.end()) {
        return;
    }
    bool passed = false;
    switch (*currentStepEnum_) {
        case DetectionOptions::singleFaceDetect:
            passed = true;
            break;
        case DetectionOptions::blink:
            // Either eye below 0.4 counts as closed. The first such frame only sets the marker,
            // and a later one passes.
            if (face.leftEyeOpenProbability < 0.4 || face.rightEyeOpenProbability < 0.4) {
                // Only the first blink challenge of the screen's life needs a second
                // closed-eye frame: the marker is never cleared.
                if (initialEyeDetect_) {
                    passed = true;
                } else {
                    initialEyeDetect_ = localized("Blink");
                }
            }
            break;
        // Look right needs a yaw below -35 and look left a yaw above 35; for example -40 passes
        // right, and -30 passes neither.
        case DetectionOptions::lookRight:
            passed = face.headEulerAngleY < -35;
            break;
        case DetectionOptions::lookLeft:
            passed = face.headEulerAngleY > 35;
            break;
        // The smiling probability must exceed 0.8, so 0.8 itself fails.
        case DetectionOptions::smile:
            passed = face.smilingProbability > 0.8;
            break;
    }
    if (!passed) {
        return;
    }
    // The list is copied and replaced through setCompletedSteps, so the atomic count changes with
    // it.
    auto steps = completedSteps_;
    steps.push_back(code);
    setCompletedSteps(std::move(steps));
    nextStep();
}

// Runs on main with the buffer that completed the run. The image is built here, then given to the
// delegate on a later main turn, after rechecking that the screen is open, nothing was delivered,
// the image exists and a delegate is set.
void LivenessCheckViewController::captureStill(const camera::PixelBuffer& pixelBuffer) {
    if (closed_.load() || stillDelivered_) {
        return;
    }
    currentImage_ = imageWithPixelBuffer(pixelBuffer);
    auto weak = std::weak_ptr<LivenessCheckViewController>(
        std::static_pointer_cast<LivenessCheckViewController>(shared_from_this()));
    dispatch::Queue::main().async([weak] {
        auto self = weak.lock();
        if (!self || self->closed_.load() || self->stillDelivered_ || !self->currentImage_ ||
            !self->delegate_) {
            return;
        }
        // Set before the call, so any later delivery finds it and stops.
        self->stillDelivered_ = true;
        self->delegate_->livenessCheckCaptured(*self->currentImage_);
    });
}

}  // namespace tolvarenzo
