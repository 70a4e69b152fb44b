/*
 * Runs the crop screen. viewDidLoad builds an editor from the captured photograph, the outline
 * quad and an outline colour, embeds it in the editImageView outlet, makes this screen its
 * delegate and styles the back and crop buttons from the edit-page configuration. A crop press
 * asks the editor to crop. A successful crop arrives in cropped, which instantiates the review
 * screen from the framework storyboard, hands it the crop and all capture state, and presents it
 * over the top-most controller. handlingCrop_ is set only when that presentation starts and is
 * cleared in viewWillAppear, so presses and callbacks do nothing while the review screen is up.
 */
#include "capture/EditImageUIViewController.h"

#include "capture/CaptureStoryboardClasses.h"
#include "capture/DocumentsAccess.h"
#include "capture/EmbedChild.h"
#include "capture/ReviewImageViewController.h"
#include "capture/extensions/TopMostViewController.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/foundation/Console.h"
#include "tolvarenzo/platform/ui/NavigationController.h"
#include "tolvarenzo/platform/ui/Storyboard.h"
#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo {

namespace ui = platform::ui;
using platform::graphics::Color;
using ui::ControlState;

// Each string binds a storyboard connection to the member or handler beside it; both actions
// ignore the sending view.
EditImageUIViewController::EditImageUIViewController() {
    registerOutlet("editImageView", editImageView);
    registerOutlet("backButton", backButton);
    registerOutlet("cropButton", cropButton);
    registerAction("cropTapped:", [this](ui::View*) { cropTapped(); });
    registerAction("backAction:", [this](ui::View*) { backAction(); });
}

EditImageUIViewController::~EditImageUIViewController() = default;

Color EditImageUIViewController::defaultOutlineColor() {
    // Each channel is divided by 255 to give the 0 to 1 range rgba takes, e.g. 194 / 255 ≈ 0.76.
    return Color::rgba(69.0 / 255, 194.0 / 255, 177.0 / 255, 1.0);
}

void EditImageUIViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    Color outline = defaultOutlineColor();
    if (configureEditPage && configureEditPage->outlinesCroppingColor) {
        outline = *configureEditPage->outlinesCroppingColor;
    }
    // With no captured image the editor gets an image built from an empty bitmap; an empty quad is
    // passed on as it is.
    controller = EditImageViewController::make(captureImage.value_or(ui::Image::withBitmap({})),
                                               quad, true, outline);
    capture::embed(*this, controller, editImageView.lock());
    // shared_from_this needs this screen to be owned by a shared_ptr by the time it loads.
    controller->setDelegate(
        std::static_pointer_cast<EditImageUIViewController>(shared_from_this()));
    // The navigation bar is hidden only when this screen sits in a navigation controller;
    // otherwise this step is skipped.
    if (auto navigation = navigationController()) {
        navigation->setNavigationBarHidden(true, false);
    }
    applyEditPageConfiguration();
}

void EditImageUIViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Back from the review screen: the user may crop again.
    handlingCrop_ = false;
}

void EditImageUIViewController::applyEditPageConfiguration() {
    auto back = backButton.lock();
    auto crop = cropButton.lock();
    // Without an edit-page configuration the crop button keeps its storyboard look.
    if (!configureEditPage) {
        back->setTitle(" Back", ControlState::normal);
        back->setTintColor(Color::white());
        return;
    }
    const auto& page = *configureEditPage;
    view()->setBackgroundColor(page.editPageBackgroundColor);

    // The image and title are set even when the optional is empty, so an absent value replaces the
    // storyboard's.
    back->setImage(page.backButtonImage, ControlState::normal);
    back->setTitle(page.backButtonTitle, ControlState::normal);
    // Hiding works one way only: false or absent leaves the button's hidden state as it was.
    if (page.backButtonIsHidden.value_or(false)) {
        back->setHidden(true);
    }
    back->setBackgroundColor(page.backButtonColor);
    back->setTitleColor(page.backButtonFontColor, ControlState::normal);
    back->setTintColor(page.backButtonImageTintColor);

    // Unlike the back button, an absent crop image keeps the storyboard's image.
    if (page.cropButtonImage) {
        crop->setImage(page.cropButtonImage, ControlState::normal);
    }
    crop->setTitle(page.cropButtonTitle, ControlState::normal);
    if (page.cropButtonIsHidden.value_or(false)) {
        crop->setHidden(true);
    }
    crop->setBackgroundColor(page.cropButtonColor);
    crop->setTitleColor(page.cropButtonFontColor, ControlState::normal);
    crop->setTintColor(page.cropButtonImageTintColor);
}

void EditImageUIViewController::cropTapped() {
    // A press while the last crop is handled does nothing.
    if (handlingCrop_ || !controller) {
        return;
    }
    // The result comes back later through cropped or cropFailed.
    controller->cropImage();
}

void EditImageUIViewController::backAction() {
    // Back is ignored while the review screen is up.
    if (handlingCrop_) {
        return;
    }
    capture::dismissScreen(shared_from_this(), nullptr, true);
}

void EditImageUIViewController::cropped(const ui::Image& image) {
    // A second cropped callback after the review screen was presented is dropped, so at most one
    // review screen is shown.
    if (handlingCrop_) {
        return;
    }
    presentReviewScreen(image);
}

void EditImageUIViewController::cropFailed(const platform::foundation::Error& error) {
    // The failure is only logged. handlingCrop_ stays false, so the crop button still works.
    platform::foundation::print(error.description());
}

void EditImageUIViewController::presentReviewScreen(const ui::Image& croppedImage) {
    capture::registerCaptureStoryboardClasses();
    auto storyboard =
        ui::Storyboard::named("Tolvarenzo", platform::foundation::Bundle::framework());
    // A missing storyboard or scene leaves handlingCrop_ false, so another crop press can try
    // again.
    if (!storyboard) {
        return;
    }
    auto review = storyboard->instantiate<ReviewImageViewController>("ReviewImageView");
    if (!review) {
        return;
    }
    review->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    review->croppedImage = croppedImage;
    review->documentType = documentType;
    review->documentSide = documentSide;
    review->originalImage = captureImage;
    review->capturedImages = capturedImages;
    // The review screen reports to the shared documents delegate, not to this screen.
    review->delegate = capture::DocumentsAccess::reviewDelegate();
    review->configureScanDocumetsViews = configureScanDocumetsViews;
    review->configureCameraPage = configureCameraPage;
    review->configureEditPage = configureEditPage;
    review->configuarePreviewPage = configuarePreviewPage;
    review->flow = flow;
    auto top = topMostViewController();
    if (!top) {
        return;
    }
    // The flag is set only once presentation is certain, so every early return above leaves the
    // screen usable.
    handlingCrop_ = true;
    top->present(review, true);
}

}  // namespace tolvarenzo
