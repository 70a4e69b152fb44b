/*
 * Runs the camera screen for one document side. viewDidLoad embeds a scanner controller in the
 * cameraView outlet, makes this screen its delegate and styles the labels and buttons from the
 * camera page; viewDidAppear then sets the localized direction text. A photograph, from the
 * capture button or the scanner itself, arrives in captureImageSuccess. It then goes to a crop
 * screen from the framework storyboard, with its quad and all capture state, presented over the
 * top-most controller. handlingPhotograph_ is set when that presentation starts and cleared in
 * viewWillAppear. Camera errors become a TolvarenzoError for the delegate; close tells the
 * delegate and dismisses the screen.
 */
#include "capture/NewCameraViewController.h"

#include "capture/CaptureStoryboardClasses.h"
#include "capture/EditImageUIViewController.h"
#include "capture/EmbedChild.h"
#include "capture/Localized.h"
#include "capture/extensions/TopMostViewController.h"
#include "scanning/CaptureSession.h"
#include "scanning/CaptureSessionManager.h"
#include "tolvarenzo/platform/camera/CaptureSession.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/foundation/Console.h"
#include "tolvarenzo/platform/ui/DeviceOrientation.h"
#include "tolvarenzo/platform/ui/ImageNamed.h"
#include "tolvarenzo/platform/ui/Storyboard.h"
#include "tolvarenzo/platform/ui/View.h"
#include "tolvarenzo/scanning/ImageScannerControllerError.h"

namespace tolvarenzo {

namespace ui = platform::ui;
using platform::graphics::Color;
using ui::ControlState;

namespace {

// A button styled from a page's six fields for it.
void styleButton(ui::Button& button, const std::optional<ui::Image>& image,
                 const std::optional<Color>& tint, const std::optional<Color>& background,
                 const std::optional<std::string>& title, const std::optional<Color>& titleColor,
                 const std::optional<bool>& hidden) {
    // Every setter runs even for empty optionals, so an absent field replaces the button's current
    // image, tint, colours or title.
    button.setImage(image, ControlState::normal);
    button.setTintColor(tint);
    button.setBackgroundColor(background);
    button.setTitle(title, ControlState::normal);
    button.setTitleColor(titleColor, ControlState::normal);
    // Hidden is only ever set to true here; false or absent leaves the button as it was.
    if (hidden.value_or(false)) {
        button.setHidden(true);
    }
}

}  // namespace

NewCameraViewController::NewCameraViewController() {
    registerOutlet("cameraView", cameraView);
    registerOutlet("captureButton", captureButton);
    registerOutlet("closeButton", closeButton);
    registerOutlet("flashButton", flashButton);
    registerOutlet("directionsLabel", directionsLabel);
    // The binding fails (returns false) unless the view is a Label. The hint set here is
    // overwritten in viewDidLoad when the page's topHintCameraLabelTitle is applied.
    registerOutlet("topLabel", [this](const std::shared_ptr<ui::View>& view) {
        auto label = std::dynamic_pointer_cast<ui::Label>(view);
        if (!label) {
            return false;
        }
        topLabel = label;
        label->setText(capture::localized(
            "Please get close to the ID/Passport so it would fill the empty area"));
        return true;
    });
    registerAction("captureTapped:", [this](ui::View*) { captureTapped(); });
    registerAction("closeButtonAction:", [this](ui::View*) { closeButtonAction(); });
    registerAction("flashTapped:", [this](ui::View*) { flashTapped(); });
}

NewCameraViewController::~NewCameraViewController() = default;

void NewCameraViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto container = cameraView.lock();
    // A new scanner is made on each load and held strongly here.
    controller = CameraScannerViewController::make();
    capture::embed(*this, controller, container);
    controller->setDelegate(std::static_pointer_cast<NewCameraViewController>(shared_from_this()));
    applyCameraPageConfiguration();
    // This runs after the configuration is applied, so the camera container ends black whatever
    // cameraViewBackgroundColor set.
    container->setBackgroundColor(Color::black());
}

void NewCameraViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Back from the crop screen: the next photograph may come.
    handlingPhotograph_ = false;
}

void NewCameraViewController::applyCameraPageConfiguration() {
    // The three pages are cleared and then copied from configureScanDocumetsViews, so pages
    // assigned directly are dropped. With no configureScanDocumetsViews all three stay empty, and
    // presentCropScreen passes them on that way.
    configureCameraPage.reset();
    configureEditPage.reset();
    configuarePreviewPage.reset();
    if (configureScanDocumetsViews) {
        configureCameraPage = configureScanDocumetsViews->ConfigureDocumentsCameraPage;
        configureEditPage = configureScanDocumetsViews->ConfigureDocumentsEditPage;
        configuarePreviewPage = configureScanDocumetsViews->ConfigureDocumentsPreviewPage;
    }
    // An absent page applies as absent fields, replacing the storyboard's values.
    const ConfigureDocumentsCameraPage page =
        configureCameraPage.value_or(ConfigureDocumentsCameraPage{});

    view()->setBackgroundColor(page.cameraViewBackgroundColor);
    cameraView.lock()->setBackgroundColor(page.cameraViewBackgroundColor);

    auto top = topLabel.lock();
    top->setTextColor(page.topHintCameraLabelColor);
    top->setText(page.topHintCameraLabelTitle);
    // An absent line count is applied as 0.
    top->setNumberOfLines(static_cast<int>(page.topHintCameraLabelNumberOfLines.value_or(0)));
    if (page.topHintCameraIsHidden.value_or(false)) {
        top->setHidden(true);
    }

    // Example: type id with side back picks backIDLabelTitle. With no type, or an id whose side is
    // neither front nor back, no branch runs and directionTitle keeps its earlier value.
    auto directions = directionsLabel.lock();
    // Anything but an identity card reads as a passport.
    if (documentType && *documentType != DocumentTypeEnum::id) {
        directionTitle = page.passportLabelTitle;
        directions->setTextColor(page.passportLabelColor);
        if (page.passportIsHidden.value_or(false)) {
            directions->setHidden(true);
        }
    } else if (documentType == DocumentTypeEnum::id && documentSide == DocumentSideEnum::front) {
        directionTitle = page.frontIDLabelTitle;
        directions->setTextColor(page.frontIDLabelColor);
        if (page.frontIDIsHidden.value_or(false)) {
            directions->setHidden(true);
        }
    } else if (documentType == DocumentTypeEnum::id && documentSide == DocumentSideEnum::back) {
        directionTitle = page.backIDLabelTitle;
        // The back-side label is always white, whatever the page's colours say.
        directions->setTextColor(Color::white());
        if (page.backIDIsHidden.value_or(false)) {
            directions->setHidden(true);
        }
    }
    // viewDidAppear replaces this with a localized text for the same three cases, so the page's
    // title shows only until the screen appears.
    directions->setText(directionTitle.value_or(""));
    directions->setNumberOfLines(static_cast<int>(page.documentTypeLabelNumberOfLines.value_or(0)));
    directions->setFont(ui::Font::boldSystemFont(16));

    const auto mainBundle = platform::foundation::Bundle::main();
    auto capture = captureButton.lock();
    // A page button is styled only when the camera page exists and has an image for it. Otherwise
    // capture and close get images from the host's main bundle, and flash keeps its storyboard
    // look.
    if (configureCameraPage && page.captureButtonImage) {
        styleButton(*capture, page.captureButtonImage, page.captureButtonImageTintColor,
                    page.captureButtonColor, page.captureButtonTitle, page.captureButtonFontColor,
                    page.captureButtonIsHidden);
    } else {
        capture->setImage(ui::imageNamed("cameraCapture", mainBundle), ControlState::normal);
    }
    auto close = closeButton.lock();
    if (configureCameraPage && page.closeButtonImage) {
        styleButton(*close, page.closeButtonImage, page.closeButtonImageTintColor,
                    page.closeButtonColor, page.closeButtonTitle, page.closeButtonFontColor,
                    page.closeButtonIsHidden);
    } else {
        close->setImage(ui::imageNamed("closeButton", mainBundle), ControlState::normal);
    }
    if (configureCameraPage && page.flashButtonImage) {
        styleButton(*flashButton.lock(), page.flashButtonImage, page.flashButtonImageTintColor,
                    page.flashButtonColor, page.flashButtonTitle, page.flashButtonFontColor,
                    page.flashButtonIsHidden);
    }
}

// Type and side pick one of three localized texts; the cases cannot overlap, so their order does
// not matter.
void NewCameraViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (documentType == DocumentTypeEnum::id && documentSide == DocumentSideEnum::front) {
        directionTitle = capture::localized("Scan your ID front face");
    } else if (documentType == DocumentTypeEnum::id && documentSide == DocumentSideEnum::back) {
        directionTitle = capture::localized("Scan your ID Back face");
    } else if (documentType && *documentType != DocumentTypeEnum::id) {
        directionTitle = capture::localized("Scan your passport");
    }
    directionsLabel.lock()->setText(directionTitle.value_or(""));
}

void NewCameraViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // Runs on every departure, whether to the crop screen or on dismissal.
    ui::setCurrentDeviceOrientation(ui::DeviceOrientation::portrait);
}

void NewCameraViewController::captureTapped() {
    auto button = captureButton.lock();
    // A press while the last one is handled finds the button disabled.
    if (!button->isEnabled() || handlingPhotograph_) {
        return;
    }
    // Example: a press at time 0 disables the button and it is enabled again about 1 second later.
    // Even if the crop screen is up by then, handlingPhotograph_ still blocks a new photograph.
    button->setEnabled(false);
    if (controller && controller->captureSessionManager()) {
        // Nothing is taken when there is no scanner or session manager. A photograph returns
        // through captureImageSuccess or captureImageFailWithError.
        controller->captureSessionManager()->takePhoto();
    }
    // The delayed closure holds the button weakly, so a screen torn down within the second is not
    // kept alive.
    std::weak_ptr<ui::Button> weakButton = button;
    platform::dispatch::Queue::main().asyncAfter(platform::dispatch::Duration(1.0), [weakButton] {
        if (auto b = weakButton.lock()) {
            b->setEnabled(true);
        }
    });
}

void NewCameraViewController::flashTapped() {
    if (controller) {
        controller->toggleFlash();
    }
}

bool NewCameraViewController::accessibilityPerformEscape() {
    closeButtonAction();
    // Returning true reports the escape as handled.
    return true;
}

void NewCameraViewController::closeButtonAction() {
    // keep holds this screen alive through the delegate call and dismissal, even if these drop its
    // other owners.
    auto keep = shared_from_this();
    if (delegate) {
        // The delegate hears of the close before dismissal starts.
        delegate->cameraStepClosed();
    }
    capture::dismissScreen(keep, nullptr, true);
}

void NewCameraViewController::captureImageFailWithError(const platform::foundation::Error& error) {
    platform::foundation::print(error.description());
    // Without a usable camera the screen could only show black: the host hears why, and a
    // refused permission apart from a camera that is not there or cannot be opened (asking
    // the user for a permission already granted would not help). A device error once the
    // camera runs (a focus that could not be set) is neither.
    const auto scannerError = imageScannerControllerError(error);
    // Mapping: authorization gives cameraAccessDenied. inputDevice gives cameraUnavailable only
    // when there is no session manager or its session has no inputs. Every other error is only
    // logged.
    std::optional<TolvarenzoError> reason;
    if (scannerError == ImageScannerControllerError::authorization) {
        reason = TolvarenzoError::cameraAccessDenied;
    } else if (scannerError == ImageScannerControllerError::inputDevice) {
        const auto manager = controller ? controller->captureSessionManager() : nullptr;
        // A session that still has inputs means the camera was opened, so this error is not
        // reported.
        if (!manager || manager->captureSession()->inputs().empty()) {
            reason = TolvarenzoError::cameraUnavailable;
        }
    }
    if (reason && delegate) {
        delegate->cameraStepFailed(*reason);
    }
}

void NewCameraViewController::captureImageSuccess(const ui::Image& image,
                                                  const std::optional<Quadrilateral>& withQuad) {
    // One photograph at a time: an automatic capture racing a press is dropped.
    if (handlingPhotograph_ || presentedViewController()) {
        return;
    }
    presentCropScreen(image, withQuad);
}

void NewCameraViewController::presentCropScreen(const ui::Image& image,
                                                const std::optional<Quadrilateral>& quad) {
    // Storyboard classes are registered before the scene is instantiated.
    capture::registerCaptureStoryboardClasses();
    auto storyboard =
        ui::Storyboard::named("Tolvarenzo", platform::foundation::Bundle::framework());
    // A missing storyboard or scene returns with handlingPhotograph_ still false, so the next
    // photograph is accepted.
    if (!storyboard) {
        return;
    }
    auto crop = storyboard->instantiate<EditImageUIViewController>("NewEditImageView");
    if (!crop) {
        return;
    }
    crop->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    crop->captureImage = image;
    crop->quad = quad;
    crop->documentSide = documentSide;
    crop->documentType = documentType;
    crop->capturedImages = capturedImages;
    crop->configureScanDocumetsViews = configureScanDocumetsViews;
    crop->configureCameraPage = configureCameraPage;
    crop->configureEditPage = configureEditPage;
    crop->configuarePreviewPage = configuarePreviewPage;
    crop->flow = flow;
    auto top = topMostViewController();
    if (!top) {
        return;
    }
    // The flag is set only after every check passes, just before presenting.
    handlingPhotograph_ = true;
    top->present(crop, true);
}

void NewCameraViewController::releaseCamera() {
    // Does nothing without a scanner or session manager; otherwise it stops the session, then
    // removes each of its inputs.
    if (!controller) {
        return;
    }
    if (auto manager = controller->captureSessionManager()) {
        const auto& session = manager->captureSession();
        session->stopRunning();
        for (const auto& input : session->inputs()) {
            session->removeInput(input);
        }
    }
}

}  // namespace tolvarenzo
