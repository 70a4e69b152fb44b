/*
 * Runs the camera scanning screen: the live preview, the detection outline and tap-to-focus.
 * viewDidLoad builds the view tree and the CaptureSessionManager, handing it the preview layer and
 * a ManagerDelegate. The manager then reports each detection, which drawDetected maps onto the
 * outline, and each photo or failure, which is passed on to the controller's own delegate. Focus,
 * torch, auto-scan and editing state live in the process-wide CaptureSession, which this
 * controller changes but does not own. Capture and the session start are skipped until viewDidLoad
 * has created the manager.
 */
#include "tolvarenzo/scanning/CameraScannerViewController.h"

#include <algorithm>

#include "scanning/CaptureSession.h"
#include "scanning/CaptureSessionManager.h"
#include "scanning/QuadrilateralView.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/VideoPreviewLayer.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/View.h"
#include "tolvarenzo/scanning/ImageScannerControllerError.h"

namespace tolvarenzo {

namespace camera = platform::camera;
using platform::foundation::Error;
using platform::graphics::AffineTransform;
using platform::graphics::Color;
using platform::graphics::Rect;
using platform::graphics::Size;
using platform::ui::LayoutConstraint;

// The controller's side of the capture session manager's reports.
class CameraScannerViewController::ManagerDelegate final
    : public RectangleDetectionDelegateProtocol {
  public:
    explicit ManagerDelegate(CameraScannerViewController& owner) : owner_(owner) {}

    void captureSessionManagerWillCapturePhoto(CaptureSessionManager& manager) override {
        // Photo queue: the session is thread-safe, and stopping it is all that happens here.
        manager.captureSession()->stopRunning();
    }
    void captureSessionManagerDetected(CaptureSessionManager&,
                                       const std::optional<Quadrilateral>& detected,
                                       Size imageSize) override {
        owner_.drawDetected(detected, imageSize);
    }
    void captureSessionManagerCapturedPhoto(CaptureSessionManager&,
                                            const platform::ui::Image& capturedPhoto,
                                            const std::optional<Quadrilateral>& quad) override {
        // Photo and failure reports are dropped when the controller has no delegate set.
        if (auto d = owner_.delegate()) {
            d->captureImageSuccess(capturedPhoto, quad);
        }
    }
    void captureSessionManagerFailedWith(CaptureSessionManager&, const Error& failedWith) override {
        if (auto d = owner_.delegate()) {
            d->captureImageFailWithError(failedWith);
        }
    }

  private:
    // The controller owns this object and outlives every report made to it: reports hold
    // the delegate only while they run, on the main queue, and the controller ends there.
    CameraScannerViewController& owner_;
};

// Returns a shared pointer because viewDidLoad relies on weak_from_this, which is empty for a
// controller not owned by a shared_ptr.
std::shared_ptr<CameraScannerViewController> CameraScannerViewController::make() {
    return std::make_shared<CameraScannerViewController>();
}

// Auto-scan starts from the shared session's setting, so a new controller shows the last choice;
// the outline starts with an empty rect and is sized by constraints later.
CameraScannerViewController::CameraScannerViewController()
    : isAutoScanEnabled_(CaptureSession::shared().isAutoScanEnabled()),
      videoPreviewLayer_(camera::VideoPreviewLayer::make()),
      quadView_(QuadrilateralView::make(Rect())),
      managerDelegate_(std::make_shared<ManagerDelegate>(*this)) {}

CameraScannerViewController::~CameraScannerViewController() {
    // The manager may outlive this controller for a moment (a frame in analysis); it must
    // find no delegate then.
    if (captureSessionManager_) {
        captureSessionManager_->setDelegate({});
    }
}

std::shared_ptr<QuadrilateralView> CameraScannerViewController::quadView() const {
    return quadView_;
}

// Writes both copies so the controller's flag and the session's stay in step; toggleAutoScan flips
// the local one.
void CameraScannerViewController::setIsAutoScanEnabled(bool enabled) {
    isAutoScanEnabled_ = enabled;
    CaptureSession::shared().setIsAutoScanEnabled(enabled);
}

void CameraScannerViewController::toggleAutoScan() {
    setIsAutoScanEnabled(!isAutoScanEnabled_);
}

// flashEnabled_ becomes true only when the torch really turned on; unavailable, unknown and off
// all leave it false.
void CameraScannerViewController::toggleFlash() {
    flashEnabled_ = CaptureSession::shared().toggleCaptureTorch() == TorchToggleResult::on;
}

void CameraScannerViewController::capture() {
    if (captureSessionManager_) {
        captureSessionManager_->takePhoto();
    }
}

void CameraScannerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(Color::darkGray());
    // Beneath every subview's layer, the outline above it.
    root->layer()->insertSublayer(videoPreviewLayer_, 0);

    // With autoresizing off, the four constraints alone size the outline to the root view; it is
    // not editable because it only shows detections.
    quadView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    quadView_->setEditable(false);
    root->addSubview(quadView_);
    LayoutConstraint::activate({
        quadView_->topAnchor().constraint(root->topAnchor()),
        root->bottomAnchor().constraint(quadView_->bottomAnchor()),
        root->trailingAnchor().constraint(quadView_->trailingAnchor()),
        quadView_->leadingAnchor().constraint(root->leadingAnchor()),
    });

    // Handed over at creation, so set-up failures reach this controller's delegate.
    captureSessionManager_ = CaptureSessionManager::make(videoPreviewLayer_, managerDelegate_);

    // The observer keeps only a weak pointer, so a pending notification never keeps the controller
    // alive. weak_from_this gives a ViewController, hence the downcast, and a controller already
    // gone makes the block do nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    subjectAreaObserver_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        camera::CaptureDevice::subjectAreaDidChangeNotification, nullptr, [weak](const auto&) {
            // Posted on the camera's thread; the focus square is a view, so the work hops.
            platform::dispatch::Queue::main().async([weak] {
                if (auto self =
                        std::static_pointer_cast<CameraScannerViewController>(weak.lock())) {
                    self->subjectAreaDidChange();
                }
            });
        });
}

// Layers take no constraints, so the preview layer is resized to the view's bounds after each
// layout pass.
void CameraScannerViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    videoPreviewLayer_->setFrame(view()->layer()->bounds());
}

// Clears editing mode and any stale outline before the session starts, then stops the screen from
// dimming while scanning.
void CameraScannerViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    CaptureSession::shared().setIsEditing(false);
    quadView_->clearQuadrilateral();
    if (captureSessionManager_) {
        captureSessionManager_->startSession();
    }
    platform::ui::Application::shared().setIdleTimerDisabled(true);
}

void CameraScannerViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // Undoes viewWillAppear: the idle timer is restored, the session stops, and a lit torch is
    // switched off through the toggle, which leaves flashEnabled_ false unless the toggle reports
    // on.
    platform::ui::Application::shared().setIdleTimerDisabled(false);
    if (captureSessionManager_) {
        captureSessionManager_->captureSession()->stopRunning();
    }
    // The camera in use, which need not be the default one any more.
    const auto device = CaptureSession::shared().device();
    if (device && device->torchMode() == camera::TorchMode::on) {
        flashEnabled_ = CaptureSession::shared().toggleCaptureTorch() == TorchToggleResult::on;
    }
}

void CameraScannerViewController::drawDetected(const std::optional<Quadrilateral>& quad,
                                               Size imageSize) {
    // A nullopt detection clears the outline instead of drawing one.
    if (!quad) {
        quadView_->clearQuadrilateral();
        return;
    }
    // The landscape frame is shown a quarter turn round, filling the view.
    const Rect bounds = quadView_->bounds();
    // Aspect-fill with the image's sides swapped, then a quarter turn, then centring. For a
    // 390×844 view and a 1920×1080 image, scale = max(390/1080, 844/1920) ≈ 0.44 and the scaled
    // image is ≈ 844×475. Rotating gives x −475…0 and y 0…844, with midpoint (−237.4, 422), so the
    // translation is (195 + 237.4, 0) ≈ (432.4, 0).
    const double scale =
        std::max(bounds.width() / imageSize.height, bounds.height() / imageSize.width);
    const auto scaleTransform = AffineTransform::makeScale(scale, scale);
    const Size scaledImageSize = imageSize.applying(scaleTransform);
    const auto rotation = AffineTransform::makeRotation(1.5707963267948966);
    const Rect rotatedBounds =
        Rect(0, 0, scaledImageSize.width, scaledImageSize.height).applying(rotation);
    const auto translation = AffineTransform::makeTranslation(bounds.midX() - rotatedBounds.midX(),
                                                              bounds.midY() - rotatedBounds.midY());
    quadView_->draw(quad->transformed({scaleTransform, rotation, translation}), true);
}

// Sends an inputDevice error along the path the manager uses for its own failures, so it reaches
// the controller's delegate through ManagerDelegate. Nothing happens before viewDidLoad or once
// the manager's delegate is cleared.
void CameraScannerViewController::reportInputDeviceFailure() {
    if (!captureSessionManager_) {
        return;
    }
    if (auto d = captureSessionManager_->delegate()) {
        d->captureSessionManagerFailedWith(*captureSessionManager_,
                                           makeError(ImageScannerControllerError::inputDevice));
    }
}

// Only the first touch counts. Its point is converted to capture-device coordinates through the
// preview layer, a new focus square replaces any earlier one, and any focus error is reported as
// inputDevice, whatever error focus returned.
void CameraScannerViewController::touchesBegan(const platform::ui::Touches& touches,
                                               const platform::ui::Event* event) {
    ViewController::touchesBegan(touches, event);
    if (touches.empty() || !touches.front()) {
        return;
    }
    auto root = view();
    const auto touchPoint = touches.front()->location(root.get());
    const auto devicePoint = videoPreviewLayer_->captureDevicePointConverted(touchPoint);

    if (focusRectangle_) {
        focusRectangle_->removeFromSuperview();
    }
    focusRectangle_ = FocusRectangleView::make(touchPoint);
    focusRectangle_->layer()->setBorderColor(Color::white());
    root->addSubview(focusRectangle_);

    if (CaptureSession::shared().focus(devicePoint)) {
        reportInputDeviceFailure();
    }
}

// Reached on the main queue through the notification hop. If restoring continuous focus fails, the
// failure is reported and the square stays; otherwise the current square fades out and is removed.
void CameraScannerViewController::subjectAreaDidChange() {
    if (CaptureSession::shared().restoreContinuousFocus()) {
        reportInputDeviceFailure();
        return;
    }
    if (!focusRectangle_) {
        return;
    }
    // Captured by value, so the animation acts on this square even if a new tap replaces
    // focusRectangle_ meanwhile.
    auto square = focusRectangle_;
    platform::ui::View::animate(
        0.3, 1.0, platform::ui::AnimationOptions::none, [square] { square->setAlpha(0); },
        [square](bool) { square->removeFromSuperview(); });
}

}  // namespace tolvarenzo
