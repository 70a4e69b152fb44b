#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "liveness/LivenessCheckDelegate.h"
#include "liveness/TolvarenzoCameraPreview.h"
#include "liveness/TolvarenzoCameraPreviewDelegate.h"
#include "tolvarenzo/liveness/DetectionOptions.h"
#include "tolvarenzo/platform/dispatch/Timer.h"
#include "tolvarenzo/platform/face/FaceDetector.h"
#include "tolvarenzo/platform/ui/Button.h"
#include "tolvarenzo/platform/ui/Label.h"
#include "tolvarenzo/platform/ui/StackView.h"
#include "tolvarenzo/platform/ui/ViewController.h"

namespace tolvarenzo {

// The challenge screen of the liveness check: judges front-camera frames with the face
// detector, runs the challenges (face check first, then each with ten seconds), starts over
// when the person moves away, shows several faces or runs out of time, and once every
// challenge is passed takes one still from the next frame. Made from the storyboard scene
// "LivenessCheckViewController"; main thread only, except handleFrame (camera queue).
class LivenessCheckViewController final : public platform::ui::ViewController,
                                          public liveness::TolvarenzoCameraPreviewDelegate {
  public:
    LivenessCheckViewController();
    ~LivenessCheckViewController() override;

    // Set before presentation.
    std::shared_ptr<liveness::LivenessCheckDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<liveness::LivenessCheckDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    const std::optional<std::vector<DetectionOptions>>& arrayOfDetectOptions() const {
        return arrayOfDetectOptions_;
    }
    void setArrayOfDetectOptions(std::optional<std::vector<DetectionOptions>> options) {
        arrayOfDetectOptions_ = std::move(options);
    }
    std::optional<bool> isDetectionOptionsSorted() const { return isDetectionOptionsSorted_; }
    void setIsDetectionOptionsSorted(std::optional<bool> sorted) {
        isDetectionOptionsSorted_ = sorted;
    }

    // Outlets (null when the storyboard does not connect them).
    std::shared_ptr<platform::ui::View> cameraView() const { return cameraView_.lock(); }
    std::shared_ptr<platform::ui::View> blurryView() const { return blurryView_.lock(); }
    std::shared_ptr<platform::ui::Label> errorLabel() const { return errorLabel_.lock(); }
    std::shared_ptr<platform::ui::StackView> errorView() const { return errorView_.lock(); }
    std::shared_ptr<platform::ui::Button> errorOkButton() const { return errorOkButton_.lock(); }
    std::shared_ptr<platform::ui::Button> closeButton() const { return closeButton_.lock(); }
    std::shared_ptr<platform::ui::Label> requestLabel() const { return requestLabel_.lock(); }
    std::shared_ptr<platform::ui::Label> stepNumberLabel() const { return stepNumberLabel_.lock(); }
    std::shared_ptr<platform::ui::Label> timerLabel() const { return timerLabel_.lock(); }
    std::shared_ptr<platform::ui::Label> warningLabel() const { return warningLabel_.lock(); }
    std::shared_ptr<platform::ui::View> faceBlurView() const { return faceBlurView_.lock(); }
    std::shared_ptr<platform::ui::Label> keepSteadyLabel() const { return keepSteadyLabel_.lock(); }

    // State, for the host's tools and tests.
    const std::shared_ptr<liveness::TolvarenzoCameraPreview>& videoCapture() const {
        return videoCapture_;
    }
    const std::shared_ptr<platform::face::FaceDetector>& faceDetector() const {
        return faceDetector_;
    }
    const platform::face::FaceDetectorOptions& options() const { return options_; }
    int remainingTime() const { return remainingTime_; }
    int currentStep() const { return currentStep_; }
    const std::optional<std::string>& initialEyeDetect() const { return initialEyeDetect_; }
    const std::optional<platform::ui::Image>& currentImage() const { return currentImage_; }
    bool needToTakePhoto() const { return needToTakePhoto_.load(); }
    const std::vector<DetectionOptions>& detectionOptions() const { return detectionOptions_; }
    const std::vector<int>& completedSteps() const { return completedSteps_; }
    std::optional<DetectionOptions> currentStepEnum() const { return currentStepEnum_; }
    bool isTimerRunning() const { return timer_ && timer_->isValid(); }

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

    // The close button's action.
    void cancelLivenessCheck();
    // As the close button, when a delegate takes the screen down.
    bool accessibilityPerformEscape() override;
    // The Ok button's action.
    void hideError();

    // A frame that passed the camera's throttle (camera queue).
    void handleFrame(const std::optional<platform::camera::PixelBuffer>& pixelBuffer) override;

  private:
    void accessAnswered(bool granted);
    void reportAccessDenied();
    void configureSteps();
    void configureFaceDetector();
    void configureCamera();
    void layoutPreviewLayer();
    void resetSteps(std::optional<std::string> message);
    void resetSteps();
    void resetCommon();
    void resetTail();
    void showError(const std::string& message);
    void nextStep();
    void startStepTimer();
    void stepTimerTick();
    void detectFaces(const platform::ui::Image& image);
    void handleDetectedFaces(std::uint64_t generation,
                             const std::optional<std::vector<platform::face::Face>>& faces,
                             const std::optional<platform::foundation::Error>& error);
    void evaluate(const platform::face::Face& face);
    void captureStill(const platform::camera::PixelBuffer& pixelBuffer);
    void reportFailure(const std::string& message);
    void setCompletedSteps(std::vector<int> steps);
    void stopCamera();
    std::string firstTitle() const;

    std::weak_ptr<platform::ui::View> cameraView_;
    std::weak_ptr<platform::ui::View> blurryView_;
    std::weak_ptr<platform::ui::Label> errorLabel_;
    std::weak_ptr<platform::ui::StackView> errorView_;
    std::weak_ptr<platform::ui::Button> errorOkButton_;
    std::weak_ptr<platform::ui::Button> closeButton_;
    std::weak_ptr<platform::ui::Label> requestLabel_;
    std::weak_ptr<platform::ui::Label> stepNumberLabel_;
    std::weak_ptr<platform::ui::Label> timerLabel_;
    std::weak_ptr<platform::ui::Label> warningLabel_;
    std::weak_ptr<platform::ui::View> faceBlurView_;
    std::weak_ptr<platform::ui::Label> keepSteadyLabel_;

    // Set on main before the camera starts and never replaced, so the camera queue may read them.
    std::shared_ptr<liveness::TolvarenzoCameraPreview> videoCapture_;
    std::shared_ptr<platform::face::FaceDetector> faceDetector_;

    std::shared_ptr<platform::dispatch::Timer> timer_;
    int remainingTime_ = 0;
    int currentStep_ = 0;
    platform::face::FaceDetectorOptions options_;
    std::optional<std::string> initialEyeDetect_;
    std::optional<platform::ui::Image> currentImage_;
    std::vector<DetectionOptions> detectionOptions_;
    std::vector<int> completedSteps_;
    std::optional<DetectionOptions> currentStepEnum_;
    std::shared_ptr<liveness::LivenessCheckDelegate> delegate_;
    std::optional<std::vector<DetectionOptions>> arrayOfDetectOptions_;
    std::optional<bool> isDetectionOptionsSorted_;

    // What the camera queue reads while main changes the lists and flags.
    std::atomic<bool> needToTakePhoto_{false};
    std::atomic<std::size_t> detectionOptionsCount_{0};
    std::atomic<std::size_t> completedStepsCount_{0};
    // Bumped whenever a detector result in flight must no longer count: a reset, the error
    // panel, completion, closing.
    std::atomic<std::uint64_t> generation_{0};
    // The still is scheduled once, delivered once, and never after closing.
    std::atomic<bool> stillScheduled_{false};
    bool stillDelivered_ = false;
    std::atomic<bool> closed_{false};
    bool errorShown_ = false;
};

}  // namespace tolvarenzo
