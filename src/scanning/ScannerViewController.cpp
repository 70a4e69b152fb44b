/*
 * Runs the scanner's live camera screen: a preview layer under a non-editable quadrilateral
 * overlay, with shutter, cancel, flash and auto-scan controls. viewDidLoad builds the views and
 * creates the capture session manager, which reports through a ManagerDelegate that holds the
 * screen only weakly, so reports that arrive after the screen is gone are dropped. Detected
 * rectangles are drawn on the overlay. A photograph pushes the corner editor with the orientation
 * the shared CaptureSession recorded, and failures reach the ImageScannerController host's
 * delegate. viewWillAppear resets the shared state and starts the session; viewWillDisappear stops
 * it, restores the bar style and turns the torch off.
 */
#include "tolvarenzo/scanning/ScannerViewController.h"

#include "scanning/CaptureSession.h"
#include "scanning/CaptureSessionManager.h"
#include "scanning/EditScanViewController.h"
#include "scanning/PreviewOutline.h"
#include "scanning/QuadrilateralView.h"
#include "scanning/ScannerTexts.h"
#include "scanning/ShutterButton.h"
#include "scanning/SubjectAreaChange.h"
#include "scanning/SymbolImage.h"
#include "tolvarenzo/platform/camera/CaptureDevice.h"
#include "tolvarenzo/platform/camera/VideoPreviewLayer.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/ui/ActivityIndicatorView.h"
#include "tolvarenzo/platform/ui/Application.h"
#include "tolvarenzo/platform/ui/BarButtonItem.h"
#include "tolvarenzo/platform/ui/Button.h"
#include "tolvarenzo/platform/ui/LayoutConstraint.h"
#include "tolvarenzo/platform/ui/NavigationController.h"
#include "tolvarenzo/scanning/ImageScannerController.h"
#include "tolvarenzo/scanning/ImageScannerControllerError.h"

namespace tolvarenzo {

namespace camera = platform::camera;
namespace ui = platform::ui;
using platform::foundation::Error;
using platform::graphics::Color;
using platform::graphics::Size;

// The screen's side of the capture session manager's reports. Everything that touches the
// screen happens on the main queue; the will-capture report comes on the photo queue and
// hops.
class ScannerViewController::ManagerDelegate final : public RectangleDetectionDelegateProtocol {
  public:
    // Weak, so the manager holding this delegate never keeps the screen alive.
    explicit ManagerDelegate(std::weak_ptr<ScannerViewController> owner)
        : owner_(std::move(owner)) {}

    void captureSessionManagerWillCapturePhoto(CaptureSessionManager& manager) override {
        // The session is thread-safe: stop it at once so no frame follows the photograph.
        manager.captureSession()->stopRunning();
        // The block captures a copy of the weak pointer, not `this`; if the screen is gone by the
        // time the main queue runs it, nothing happens.
        platform::dispatch::Queue::main().async([owner = owner_] {
            if (auto self = owner.lock()) {
                self->willCapturePhoto();
            }
        });
    }
    // Unlike the will-capture report, this and the two reports below call the screen at once, with
    // no hop to the main queue.
    void captureSessionManagerDetected(CaptureSessionManager&,
                                       const std::optional<Quadrilateral>& detected,
                                       Size imageSize) override {
        if (auto self = owner_.lock()) {
            self->drawDetected(detected, imageSize);
        }
    }
    void captureSessionManagerCapturedPhoto(CaptureSessionManager&, const ui::Image& capturedPhoto,
                                            const std::optional<Quadrilateral>& quad) override {
        if (auto self = owner_.lock()) {
            self->capturedPhoto(capturedPhoto, quad);
        }
    }
    void captureSessionManagerFailedWith(CaptureSessionManager&, const Error& failedWith) override {
        if (auto self = owner_.lock()) {
            self->captureFailed(failedWith);
        }
    }

  private:
    const std::weak_ptr<ScannerViewController> owner_;
};

std::shared_ptr<ScannerViewController> ScannerViewController::make() {
    return std::make_shared<ScannerViewController>();
}

ScannerViewController::ScannerViewController()
    : videoPreviewLayer_(camera::VideoPreviewLayer::make()),
      quadView_(QuadrilateralView::make(ui::Rect())) {}

// The manager is null when the view never loaded, because it is created in viewDidLoad.
ScannerViewController::~ScannerViewController() {
    // A frame in analysis may still report for a moment; it must find no delegate.
    if (captureSessionManager_) {
        captureSessionManager_->setDelegate({});
    }
}

void ScannerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle(std::nullopt);
    auto root = view();
    root->setBackgroundColor(Color::darkGray());
    // Index 0 places the preview beneath every other layer and subview, so the overlay and the
    // buttons draw over it.
    root->layer()->insertSublayer(videoPreviewLayer_, 0);

    quadView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    quadView_->setEditable(false);
    root->addSubview(quadView_);

    std::weak_ptr<ViewController> weak = weak_from_this();
    // Wraps a member function in a callback that holds only a weak pointer. A strong capture would
    // let controls owned by this screen's view keep the screen alive. The static cast is valid
    // because the weak pointer came from this object.
    const auto action = [weak](void (ScannerViewController::*member)()) {
        return [weak, member] {
            if (auto self = std::static_pointer_cast<ScannerViewController>(weak.lock())) {
                ((*self).*member)();
            }
        };
    };

    shutterButton_ = ShutterButton::make();
    shutterButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    shutterButton_->addTarget([captureImage = action(&ScannerViewController::captureImage)](
                                  ui::Control&) { captureImage(); },
                              ui::ControlEvents::touchUpInside);

    cancelButton_ = std::make_shared<ui::Button>();
    cancelButton_->setTitle(scannerText("pelmar.scanning.cancel", "Cancel"),
                            ui::ControlState::normal);
    cancelButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    cancelButton_->addTarget(
        [cancel = action(&ScannerViewController::cancelImageScannerController)](ui::Control&) {
            cancel();
        },
        ui::ControlEvents::touchUpInside);

    activityIndicator_ =
        std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::gray);
    activityIndicator_->setHidesWhenStopped(true);
    activityIndicator_->setTranslatesAutoresizingMaskIntoConstraints(false);

    root->addSubview(cancelButton_);
    root->addSubview(shutterButton_);
    root->addSubview(activityIndicator_);

    autoScanButton_ = std::make_shared<ui::BarButtonItem>(
        scannerText("pelmar.scanning.auto", "Auto"), ui::BarButtonItemStyle::plain,
        action(&ScannerViewController::toggleAutoScan));
    autoScanButton_->setTintColor(Color::white());
    // The setting is shared with every camera screen: show what it is, not what it was.
    showAutoScanState();

    const auto bundle = platform::foundation::Bundle::framework();
    flashButton_ = iconBarButtonItem(symbolImage("bolt.fill", "flash", bundle),
                                     action(&ScannerViewController::toggleFlash));
    flashButton_->setTintColor(Color::white());
    navigationItem().setLeftBarButton(flashButton_, false);
    navigationItem().setRightBarButton(autoScanButton_, false);
    // The flash icon reflects the default video device: when there is no device, or it has no
    // flash, the button shows the slashed bolt in light grey from the start.
    const auto rear = camera::CaptureDevice::defaultDevice(camera::MediaType::video);
    if (!rear || !rear->hasFlash()) {
        flashButton_->setImage(symbolImage("bolt.slash.fill", "flashUnavailable", bundle));
        flashButton_->setTintColor(Color::lightGray());
    }

    const auto safe = root->safeAreaLayoutGuide();
    // The quadrilateral view covers the whole root, as the preview layer does once it is sized to
    // the root's bounds in viewDidLayoutSubviews, so outlines line up with the preview. The
    // shutter is 65 × 65 points and centred horizontally. The cancel button and the shutter sit
    // above the safe area's bottom edge.
    ui::LayoutConstraint::activate({
        quadView_->topAnchor().constraint(root->topAnchor()),
        root->bottomAnchor().constraint(quadView_->bottomAnchor()),
        root->trailingAnchor().constraint(quadView_->trailingAnchor()),
        quadView_->leadingAnchor().constraint(root->leadingAnchor()),
        shutterButton_->centerXAnchor().constraint(root->centerXAnchor()),
        shutterButton_->widthAnchor().constraintEqualToConstant(65),
        shutterButton_->heightAnchor().constraintEqualToConstant(65),
        safe.bottomAnchor().constraint(shutterButton_->bottomAnchor(), 8),
        cancelButton_->leftAnchor().constraint(safe.leftAnchor(), 24),
        safe.bottomAnchor().constraint(cancelButton_->bottomAnchor(), 22.5),
        activityIndicator_->centerXAnchor().constraint(root->centerXAnchor()),
        activityIndicator_->centerYAnchor().constraint(root->centerYAnchor()),
    });

    // Handed over at creation, so set-up failures reach this screen and its host.
    managerDelegate_ = std::make_shared<ManagerDelegate>(
        std::static_pointer_cast<ScannerViewController>(weak_from_this().lock()));
    captureSessionManager_ = CaptureSessionManager::make(videoPreviewLayer_, managerDelegate_);

    if (const auto navigation = navigationController()) {
        // The bar style is read once, at load, and restored in viewWillDisappear. Without a
        // navigation controller at load, the default style is restored instead.
        originalBarStyle_ = navigation->navigationBar().barStyle();
    }

    // The callback holds the screen weakly, like the control actions above.
    subjectAreaObserver_ = observeSubjectAreaChanges([weak] {
        if (auto self = std::static_pointer_cast<ScannerViewController>(weak.lock())) {
            self->subjectAreaDidChange();
        }
    });
}

void ScannerViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    setNeedsStatusBarAppearanceUpdate();
    CaptureSession::shared().setIsEditing(false);
    // How the device was held is read afresh for each capture; a value left by an earlier
    // capture must not turn this one's pictures.
    CaptureSession::shared().setEditImageOrientation(
        platform::imaging::ImagePropertyOrientation::up);
    // Drops any outline left over from an earlier appearance before new detections arrive.
    quadView_->clearQuadrilateral();
    showAutoScanState();
    if (captureSessionManager_) {
        captureSessionManager_->startSession();
    }
    // Keeps the device awake while the camera is shown; viewWillDisappear re-enables the idle
    // timer.
    ui::Application::shared().setIdleTimerDisabled(true);
    if (const auto navigation = navigationController()) {
        navigation->navigationBar().setBarStyle(ui::BarStyle::blackTranslucent);
    }
}

void ScannerViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    // The preview is a layer, not a view, so constraints do not size it; its frame is set on every
    // layout pass, for example after a rotation.
    videoPreviewLayer_->setFrame(view()->layer()->bounds());
}

void ScannerViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    ui::Application::shared().setIdleTimerDisabled(false);
    if (const auto navigation = navigationController()) {
        navigation->navigationBar().setTranslucent(false);
        navigation->navigationBar().setBarStyle(
            originalBarStyle_.value_or(ui::BarStyle::defaultStyle));
    }
    if (captureSessionManager_) {
        captureSessionManager_->captureSession()->stopRunning();
    }
    // Flash control goes only through toggleFlash, and the torch-on check makes sure the toggle
    // turns the torch off rather than on.
    const auto device = camera::CaptureDevice::defaultDevice(camera::MediaType::video);
    if (device && device->torchMode() == camera::TorchMode::on) {
        toggleFlash();
    }
}

void ScannerViewController::willCapturePhoto() {
    // The shutter stays blocked until capturedPhoto or captureFailed re-enables it, which prevents
    // a second capture while one is in flight.
    activityIndicator_->startAnimating();
    shutterButton_->setUserInteractionEnabled(false);
}

void ScannerViewController::drawDetected(const std::optional<Quadrilateral>& quad, Size imageSize) {
    // No quadrilateral means nothing was detected in this frame, so the last outline is removed
    // instead of being left stale.
    if (!quad) {
        quadView_->clearQuadrilateral();
        return;
    }
    // previewOutline maps the quadrilateral from the captured image's size into the overlay's
    // bounds.
    quadView_->draw(previewOutline(*quad, imageSize, quadView_->bounds()), true);
}

void ScannerViewController::capturedPhoto(const ui::Image& photo,
                                          const std::optional<Quadrilateral>& quad) {
    activityIndicator_->stopAnimating();
    // The orientation this capture recorded, read now: the next capture may change it.
    const auto editor = EditScanViewController::make(
        photo, quad, true, CaptureSession::shared().editImageOrientation());
    if (const auto navigation = navigationController()) {
        navigation->pushViewController(editor, false);
    }
    // Re-enabled after the push, so the shutter works when the user comes back from the editor.
    shutterButton_->setUserInteractionEnabled(true);
}

void ScannerViewController::captureFailed(const Error& error) {
    activityIndicator_->stopAnimating();
    shutterButton_->setUserInteractionEnabled(true);
    reportToHost(error);
}

void ScannerViewController::reportToHost(const Error& error) {
    // The host is the navigation controller only when it is an ImageScannerController; otherwise,
    // or when it has no delegate, the error goes nowhere.
    const auto scanner = std::dynamic_pointer_cast<ImageScannerController>(navigationController());
    if (!scanner) {
        return;
    }
    if (auto delegate = scanner->imageScannerDelegate()) {
        delegate->imageScannerControllerDidFailWithError(*scanner, error);
    }
}

void ScannerViewController::captureImage() {
    if (const auto scanner =
            std::dynamic_pointer_cast<ImageScannerController>(navigationController())) {
        // The capture flash is shown only under an ImageScannerController host; the capture itself
        // goes ahead either way.
        scanner->showCaptureFlash();
    }
    shutterButton_->setUserInteractionEnabled(false);
    if (captureSessionManager_) {
        captureSessionManager_->takePhoto();
    }
}

void ScannerViewController::cancelImageScannerController() {
    const auto scanner = std::dynamic_pointer_cast<ImageScannerController>(navigationController());
    // Without an ImageScannerController host, or when the host has no delegate, Cancel does
    // nothing.
    if (!scanner) {
        return;
    }
    if (auto delegate = scanner->imageScannerDelegate()) {
        delegate->imageScannerControllerDidCancel(*scanner);
    }
}

void ScannerViewController::showAutoScanState() {
    // The button is null until viewDidLoad creates it.
    if (!autoScanButton_) {
        return;
    }
    autoScanButton_->setTitle(CaptureSession::shared().isAutoScanEnabled()
                                  ? scannerText("pelmar.scanning.auto", "Auto")
                                  : scannerText("pelmar.scanning.manual", "Manual"));
}

void ScannerViewController::toggleAutoScan() {
    auto& shared = CaptureSession::shared();
    // Flips the setting shared by every camera screen, so the new value also holds for the next
    // scanner that opens.
    shared.setIsAutoScanEnabled(!shared.isAutoScanEnabled());
    showAutoScanState();
}

void ScannerViewController::toggleFlash() {
    const auto outcome = CaptureSession::shared().toggleCaptureTorch();
    const auto bundle = platform::foundation::Bundle::framework();
    const auto flashImage = symbolImage("bolt.fill", "flash", bundle);
    const auto flashOffImage = symbolImage("bolt.slash.fill", "flashUnavailable", bundle);
    // Unavailable and unknown are treated alike: flash counts as off and the button shows the
    // slashed bolt in light grey.
    switch (outcome) {
        case TorchToggleResult::on:
            flashEnabled_ = true;
            flashButton_->setImage(flashImage);
            flashButton_->setTintColor(Color::yellow());
            break;
        case TorchToggleResult::off:
            flashEnabled_ = false;
            flashButton_->setImage(flashImage);
            flashButton_->setTintColor(Color::white());
            break;
        case TorchToggleResult::unavailable:
        case TorchToggleResult::unknown:
            flashEnabled_ = false;
            flashButton_->setImage(flashOffImage);
            flashButton_->setTintColor(Color::lightGray());
            break;
    }
}

void ScannerViewController::touchesBegan(const ui::Touches& touches, const ui::Event* event) {
    ViewController::touchesBegan(touches, event);
    // Only the first touch is used; an empty set, or a null first entry, is ignored.
    if (touches.empty() || !touches.front()) {
        return;
    }
    auto root = view();
    const auto touchPoint = touches.front()->location(root.get());
    // Converts the tap from view coordinates into the capture device's point space, which the
    // focus call expects.
    const auto devicePoint = videoPreviewLayer_->captureDevicePointConverted(touchPoint);

    // Only one focus square is shown at a time; a new tap removes the previous one.
    if (focusRectangle_) {
        focusRectangle_->removeFromSuperview();
    }
    focusRectangle_ = FocusRectangleView::make(touchPoint);
    root->addSubview(focusRectangle_);

    // Straight to the host: the shutter's state belongs to the photograph, which a focus
    // failure says nothing about.
    if (CaptureSession::shared().focus(devicePoint) && captureSessionManager_) {
        reportToHost(makeError(ImageScannerControllerError::inputDevice));
    }
}

void ScannerViewController::subjectAreaDidChange() {
    // A true result is treated as a failure, reported like a focus failure, and the square is left
    // where it is.
    if (CaptureSession::shared().restoreContinuousFocus()) {
        if (captureSessionManager_) {
            reportToHost(makeError(ImageScannerControllerError::inputDevice));
        }
        return;
    }
    if (!focusRectangle_) {
        return;
    }
    // The copy keeps this square alive through the fade, even if a new tap replaces
    // focusRectangle_ in the meantime.
    auto square = focusRectangle_;
    ui::View::animate(
        0.3, 1.0, ui::AnimationOptions::none, [square] { square->setAlpha(0); },
        [square](bool) { square->removeFromSuperview(); });
}

}  // namespace tolvarenzo
