/*
 * Drives the document camera screen: it prepares the camera on load, draws a blurred overlay with
 * a bordered window cut out for the document, and takes one photograph per press. A captured ID
 * front switches the screen to the back side. Any other capture, including the ID back, finishes:
 * it stops the session and hands every collected image to the delegate. The gone_, finished_ and
 * cameraError_ flags tie the session to visibility, so it stops when the screen disappears and
 * restarts on return only when nothing is finished and the camera came up. Buttons reach their
 * handlers through actions registered by selector name in the constructor.
 */
#include "tolvarenzo/capture/DocumentsCameraViewController.h"

#include <mutex>
#include <string>
#include <string_view>

#include "capture/extensions/BlurEffect.h"
#include "capture/extensions/ToggleTorch.h"
#include "records/KitAccess.h"
#include "tolvarenzo/liveness/BlurView.h"
#include "tolvarenzo/platform/camera/CaptureSession.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/foundation/Console.h"
#include "tolvarenzo/platform/graphics/BezierPath.h"
#include "tolvarenzo/platform/graphics/Layer.h"
#include "tolvarenzo/platform/ui/DeviceOrientation.h"
#include "tolvarenzo/platform/ui/FeedbackGenerator.h"
#include "tolvarenzo/platform/ui/Storyboard.h"

namespace tolvarenzo {

namespace dispatch = platform::dispatch;
namespace graphics = platform::graphics;
namespace ui = platform::ui;
using platform::foundation::Error;

namespace {

// A text of this screen from the host's main bundle; a key without an entry shows as itself.
std::string localized(std::string_view key) {
    return platform::foundation::Bundle::main().localizedString(key, "");
}

constexpr std::string_view kCameraUnavailable = "The camera could not be started";

}  // namespace

// BlurView is registered here too, so that storyboards can create the blurView outlet. The once
// flag keeps repeated calls from registering twice.
void DocumentsCameraViewController::registerStoryboardClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        ui::Storyboard::registerControllerClass<DocumentsCameraViewController>(
            "DocumentsCameraViewController");
        ui::Storyboard::registerViewClass("BlurView", [] { return std::make_shared<BlurView>(); });
    });
}

DocumentsCameraViewController::DocumentsCameraViewController()
    : cameraController_(TolvarenzoCameraController::make()) {
    registerOutlet("cameraView", cameraView_);
    registerOutlet("captureButton", captureButton_);
    registerOutlet("layerView", layerView_);
    registerOutlet("closeButton", closeButton_);
    registerOutlet("directionsLabel", directionsLabel_);
    registerOutlet("torchButton", torchButton_);
    registerOutlet("blurView", blurView_);
    // The top label is wired through a callback rather than a plain outlet, so its text is set the
    // moment it is connected. Returning false reports a view that is not a Label.
    registerOutlet("topLabel", [this](const std::shared_ptr<ui::View>& view) {
        auto label = std::dynamic_pointer_cast<ui::Label>(view);
        if (!label) {
            return false;
        }
        topLabel_ = label;
        label->setText(
            localized("Please get close to the ID/Passport so it would fill the empty area"));
        return true;
    });
    registerAction("captureButtonAction:",
                   [this](ui::View* sender) { captureButtonAction(sender); });
    registerAction("torchButtonAction:", [this](ui::View* sender) { torchButtonAction(sender); });
    registerAction("closeButtonAction:", [this](ui::View* sender) { closeButtonAction(sender); });
}

// Stops the camera when the screen is destroyed, whether or not viewDidDisappear has run.
DocumentsCameraViewController::~DocumentsCameraViewController() {
    if (const auto& session = cameraController_->captureSession()) {
        session->stopRunning();
    }
}

void DocumentsCameraViewController::viewDidLoad() {
    // Forces landscape before the base load; viewWillDisappear sets portrait back.
    ui::setCurrentDeviceOrientation(ui::DeviceOrientation::landscapeRight);
    ui::ViewController::viewDidLoad();
    if (auto view = cameraView()) {
        view->setBackgroundColor(graphics::Color::black());
    }
    // The camera prepares asynchronously, so the callback holds only a weak reference and does
    // nothing once the screen has been freed.
    auto weak = std::weak_ptr<DocumentsCameraViewController>(
        std::static_pointer_cast<DocumentsCameraViewController>(shared_from_this()));
    cameraController_->prepare([weak](std::optional<Error> error) {
        if (auto self = weak.lock()) {
            self->cameraPrepared(error);
        }
    });
}

// cameraError_ later keeps viewWillAppear from starting the session and makes showDirections keep
// the unavailable message.
void DocumentsCameraViewController::cameraPrepared(const std::optional<Error>& error) {
    if (error) {
        platform::foundation::print(error->description());
        // The user would otherwise face a black screen whose button does nothing.
        cameraError_ = error;
        if (auto button = captureButton()) {
            button->setEnabled(false);
        }
        if (auto label = directionsLabel()) {
            label->setText(localized(kCameraUnavailable));
        }
    }
    // The preview is attached even after an error, and its result is ignored.
    if (auto view = cameraView()) {
        (void)cameraController_->displayPreview(*view);
    }
    // The screen went before its camera came up: the camera goes with it.
    if (gone_ && cameraController_->captureSession()) {
        cameraController_->captureSession()->stopRunning();
    }
}

void DocumentsCameraViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    view()->setSemanticContentAttribute(ui::SemanticContentAttribute::forceRightToLeft);
    auto blur = blurView();
    auto window = layerView();
    if (!blur || !window) {
        return;
    }
    // One overlay, following blurView's size on every pass.
    if (auto overlay = blurOverlay_.lock()) {
        overlay->setFrame(blur->bounds());
    } else {
        addBlurEffect(*blur, ui::BlurEffectStyle::dark);
        // The effect view is taken as the last subview left by addBlurEffect. If that cast yields
        // nothing, blurOverlay_ stays empty and the next pass adds another effect.
        blurOverlay_ = std::dynamic_pointer_cast<ui::VisualEffectView>(blur->subviews().back());
    }
    blur->setAlpha(0.9);

    window->layer()->setCornerRadius(6);
    window->layer()->setBorderColor(graphics::Color::white());
    window->layer()->setBorderWidth(1);

    // The even-odd rule leaves the window unfilled, so the mask cuts it out of the blur.
    auto shape = std::make_shared<graphics::ShapeLayer>();
    // The mask is rebuilt on every pass. convertTo maps the window's bounds into blurView's
    // coordinates, so both rectangles share one space even as layout moves the window.
    shape->setFrame(blur->bounds());
    shape->setFillColor(graphics::Color::black());
    auto path = graphics::BezierPath::withRect(blur->bounds());
    path.append(graphics::BezierPath::withRect(window->convertTo(window->bounds(), blur.get())));
    shape->setPath(path);
    shape->setFillRule(graphics::FillRule::evenOdd);
    blur->layer()->setMask(shape);
}

void DocumentsCameraViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Only a return after a disappearance can restart the camera. On the first appearance gone_ is
    // still false, so nothing happens here.
    if (!gone_) {
        return;
    }
    gone_ = false;
    const auto& session = cameraController_->captureSession();
    // A finished capture, a failed camera or a session already running is left as it is. Returning
    // to this screen after the last photograph therefore does not reopen the camera.
    if (!finished_ && !cameraError_ && session && !session->isRunning()) {
        session->startRunning();
    }
}

void DocumentsCameraViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    showDirections();
}

void DocumentsCameraViewController::showDirections() {
    auto label = directionsLabel();
    if (!label) {
        return;
    }
    if (cameraError_) {
        label->setText(localized(kCameraUnavailable));
        return;
    }
    // With no document type set, the screen asks for an ID front.
    switch (documentType_.value_or(DocumentTypeEnum::id)) {
        case DocumentTypeEnum::drivingLicense:
            label->setText(localized("Scan your Driving front face"));
            return;
        case DocumentTypeEnum::passport:
            label->setText(localized("Scan your passport"));
            return;
        case DocumentTypeEnum::id:
            label->setText(localized("Scan your ID front face"));
            return;
    }
}

void DocumentsCameraViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    ui::setCurrentDeviceOrientation(ui::DeviceOrientation::portrait);
}

void DocumentsCameraViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // gone_ also tells cameraPrepared that a camera coming up late must stop at once.
    gone_ = true;
    if (const auto& session = cameraController_->captureSession()) {
        session->stopRunning();
    }
}

void DocumentsCameraViewController::captureButtonAction(ui::View*) {
    // One photograph at a time: a second press before the first is handled would otherwise
    // record the same side twice or take the back before it was asked for.
    if (photoPending_) {
        return;
    }
    const auto& session = cameraController_->captureSession();
    if (!session || !session->isRunning()) {
        return;
    }
    // photoPending_ is cleared in handleCapturedPhoto on the main queue, whether or not an image
    // arrived.
    photoPending_ = true;
    auto weak = std::weak_ptr<DocumentsCameraViewController>(
        std::static_pointer_cast<DocumentsCameraViewController>(shared_from_this()));
    // The capture error is ignored, and a missing image is handled in the same way as an empty one
    // below.
    cameraController_->captureImage([weak](std::optional<ui::Image> image, std::optional<Error>) {
        // Photographs arrive on the camera's queue; the screen is changed on main only.
        dispatch::Queue::main().async([weak, image = std::move(image)] {
            if (auto self = weak.lock()) {
                self->handleCapturedPhoto(image);
            }
        });
    });
}

void DocumentsCameraViewController::handleCapturedPhoto(const std::optional<ui::Image>& image) {
    photoPending_ = false;
    // A missing or empty photograph leaves the side and the collected images unchanged, so the
    // next press retakes the same side.
    if (!image || image->bitmap().empty()) {
        return;
    }
    // The pixels as the camera delivered them: the sensor's landscape is what the user saw.
    auto upright = ui::Image::withBitmap(image->bitmap(), 1.0, ui::ImageOrientation::up);
    // The list is created on the first good photograph, and the back side is appended to it.
    if (!capturedImages_) {
        capturedImages_.emplace();
    }
    capturedImages_->push_back(records::KitAccess::makeDocument(upright, documentSide_));
    ui::NotificationFeedbackGenerator().notificationOccurred(ui::NotificationFeedbackType::success);

    // Only an ID front leads to a second side. A passport, a driving licence, no type or the ID
    // back all finish here.
    if (documentType_ == DocumentTypeEnum::id && documentSide_ == DocumentSideEnum::front) {
        documentSide_ = DocumentSideEnum::back;
        prepareBackSide();
        return;
    }
    // finished_ keeps viewWillAppear from restarting the session.
    finished_ = true;
    if (const auto& session = cameraController_->captureSession()) {
        session->stopRunning();
    }
    if (delegate_) {
        delegate_->documentsCameraCaptured(*capturedImages_);
    }
}

void DocumentsCameraViewController::prepareBackSide() {
    if (auto label = directionsLabel()) {
        label->setText(localized("Scan your ID back face"));
    }
    auto weak = std::weak_ptr<ui::ViewController>(shared_from_this());
    // After 1.5 seconds touches are enabled on the view again. The weak pointer lets a screen
    // freed in the meantime skip this.
    dispatch::Queue::main().asyncAfter(dispatch::Duration(1.5), [weak] {
        if (auto self = weak.lock()) {
            self->view()->setUserInteractionEnabled(true);
        }
    });
}

void DocumentsCameraViewController::torchButtonAction(ui::View* sender) {
    // The selected state is flipped only when the sender is a control. The torch toggles
    // regardless, even for a null sender.
    if (auto button = dynamic_cast<ui::Control*>(sender)) {
        button->setSelected(!button->isSelected());
    }
    toggleTorch();
}

// The accessibility escape gesture closes the screen as the close button does, but only when there
// is a delegate to hear it. Otherwise it reports the escape as not handled.
bool DocumentsCameraViewController::accessibilityPerformEscape() {
    if (!delegate_) {
        return false;
    }
    closeButtonAction(nullptr);
    return true;
}

// Without a delegate, pressing close does nothing: the screen never dismisses itself.
void DocumentsCameraViewController::closeButtonAction(ui::View*) {
    if (delegate_) {
        delegate_->documentsCameraClosed();
    }
}

}  // namespace tolvarenzo
