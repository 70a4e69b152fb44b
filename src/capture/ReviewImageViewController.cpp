/*
 * Runs the review screen for one cropped document side: the constructor binds storyboard outlets
 * and actions, viewDidLoad shows croppedImage and styles the screen from configuarePreviewPage,
 * and the actions rotate, go back or confirm. Confirmation appends the side to capturedImages
 * once. It then either passes the list to the delegate or, for an identity document's front, steps
 * down through the presented screens and presents a fresh camera for the back side. That hand-over
 * shares the CaptureFlow: it sets handingOver while it runs, checks ending before each delayed
 * step, and stores the new camera in the flow before presenting it.
 */
#include "capture/ReviewImageViewController.h"

#include <numbers>

#include "capture/CaptureStoryboardClasses.h"
#include "capture/NewCameraViewController.h"
#include "capture/extensions/RotatedImage.h"
#include "capture/extensions/TopMostViewController.h"
#include "records/KitAccess.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/foundation/Bundle.h"
#include "tolvarenzo/platform/ui/FeedbackGenerator.h"
#include "tolvarenzo/platform/ui/Storyboard.h"
#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo {

namespace ui = platform::ui;
namespace dispatch = platform::dispatch;
using ui::ControlState;

namespace {

// The wait between one dismissal finishing and the next step of the back-side hand-over; the
// hand-over waits it three times.
constexpr double handOverPause = 0.2;

}  // namespace

// Outlets and actions are bound by their storyboard names, so each string here must match the
// storyboard exactly, spellings included.
ReviewImageViewController::ReviewImageViewController() {
    registerOutlet("imageView", imageView);
    registerOutlet("backEdit", backEdit);
    registerOutlet("confirmButton", confirmButton);
    registerOutlet("titleLabel", titleLabel);
    registerOutlet("enhnceButton", enhnceButton);
    // The rotate outlet is bound by hand so that it starts hidden. A view that is not a Button is
    // refused by returning false, and rotateButton then stays empty.
    registerOutlet("rotateButton", [this](const std::shared_ptr<ui::View>& view) {
        auto button = std::dynamic_pointer_cast<ui::Button>(view);
        if (!button) {
            return false;
        }
        rotateButton = button;
        button->setHidden(true);
        return true;
    });
    registerAction("backAction:", [this](ui::View*) { backAction(); });
    registerAction("confirmImageAction:", [this](ui::View*) { confirmImageAction(); });
    registerAction("rotateButtonAction:", [this](ui::View*) { rotateButtonAction(); });
    registerAction("ennhanceButtonAction:", [this](ui::View*) { ennhanceButtonAction(); });
}

ReviewImageViewController::~ReviewImageViewController() = default;

// Does nothing beyond the base class unless both images were set before the view loaded; otherwise
// the outlets keep their storyboard look. The outlets are locked without a null check, so they
// must be connected.
void ReviewImageViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (!originalImage || !croppedImage) {
        return;
    }
    imageView.lock()->setImage(croppedImage);
    enhnceButton.lock()->setHidden(true);
    applyPreviewPageConfiguration();
}

void ReviewImageViewController::applyPreviewPageConfiguration() {
    // An absent page applies as absent fields; the title colour then falls to the default.
    const auto& page = configuarePreviewPage;
    view()->setBackgroundColor(page ? page->previewPageBackgroundColor : std::nullopt);

    auto title = titleLabel.lock();
    title->setText(page ? page->reviewLabelTitle : std::nullopt);
    title->setTextColor(page ? std::optional(page->reviewLabelColor.value()) : std::nullopt);
    // Zero lines when the page or its count is absent; the count is narrowed to int.
    title->setNumberOfLines(static_cast<int>(page ? page->reviewLabelNumberOfLine.value_or(0) : 0));
    // Hiding only goes one way here: a page that leaves the label visible does not unhide a label
    // hidden earlier.
    if (page && page->reviewLabelIsHidden.value_or(false)) {
        title->setHidden(true);
    }

    // Every field left out means unset, so an empty Style clears a button's title and colours.
    struct Style {
        std::optional<ui::Image> image;
        std::optional<std::string> title;
        bool hidden = false;
        std::optional<platform::graphics::Color> background, titleColor, tint;
    };
    auto apply = [](ui::Button& button, const Style& style) {
        // Without a configured image the storyboard's stays.
        if (style.image) {
            button.setImage(style.image, ControlState::normal);
        }
        button.setTitle(style.title, ControlState::normal);
        if (style.hidden) {
            button.setHidden(true);
        }
        button.setBackgroundColor(style.background);
        button.setTitleColor(style.titleColor, ControlState::normal);
        button.setTintColor(style.tint);
    };
    // With no page, every button keeps its storyboard image but loses its title and colours.
    // Rotate is hidden, just as when a page leaves rotateButtonIsHidden unset.
    if (!page) {
        apply(*backEdit.lock(), {});
        apply(*confirmButton.lock(), {});
        apply(*rotateButton.lock(), {});
        rotateButton.lock()->setHidden(true);
        return;
    }
    apply(*backEdit.lock(),
          {page->editScanButtonImage, page->editScanButtonTitle,
           page->editScanButtonIsHidden.value_or(false), page->editScanButtonColor,
           page->editButtonFontColor, page->editScanButtonImageTintColor});
    apply(*confirmButton.lock(),
          {page->confirmButtonImage, page->confirmButtonTitle,
           page->confirmButtonIsHidden.value_or(false), page->confirmScanButtonColor,
           page->confirmButtonFontColor, page->confirmScanButtonImageTintColor});
    auto rotate = rotateButton.lock();
    // Hidden is passed as false so apply never hides rotate; its visibility is decided just below.
    apply(*rotate,
          {page->rotateButtonImage, page->rotateButtonTitle, false, page->rotateScanButtonColor,
           page->rotateButtonFontColor, page->rotateScanButtonImageTintColor});
    // Shown only when the page says so.
    rotate->setHidden(page->rotateButtonIsHidden.value_or(true));
}

// Each press turns the current croppedImage a further quarter turn and stores the result, so the
// turns add up: four presses return to the starting orientation. With no croppedImage, the image
// view is cleared.
void ReviewImageViewController::rotateButtonAction() {
    std::optional<ui::Image> turned;
    if (croppedImage) {
        turned = rotated(*croppedImage, static_cast<float>(std::numbers::pi / 2));
    }
    imageView.lock()->setImage(turned);
    croppedImage = turned;
}

void ReviewImageViewController::backAction() {
    // Once a side is confirmed, the screen no longer goes back, so it cannot be left while the
    // confirmation or hand-over is under way.
    if (confirmed_) {
        return;
    }
    capture::dismissScreen(shared_from_this(), nullptr, true);
}

void ReviewImageViewController::confirmImageAction() {
    confirmSide();
}

void ReviewImageViewController::confirmSide() {
    // A second press while the first is handled does nothing.
    if (confirmed_ || !croppedImage || croppedImage->bitmap().empty()) {
        return;
    }
    confirmed_ = true;
    // The stored side is rebuilt from the bitmap alone, at scale 1 and upright orientation, so the
    // pixels, with any turns from rotateButtonAction already in them, are what gets recorded.
    const auto side = ui::Image::withBitmap(croppedImage->bitmap(), 1.0, ui::ImageOrientation::up);
    // A front side, or one with no side given, starts the list when it is absent. A back side only
    // appends to a list it was handed, so without one it is neither stored nor delivered.
    if (!documentSide || documentSide == DocumentSideEnum::front) {
        if (!capturedImages) {
            capturedImages.emplace();
        }
    }
    if (capturedImages) {
        capturedImages->push_back(records::KitAccess::makeDocument(side, documentSide));
    }
    ui::NotificationFeedbackGenerator().notificationOccurred(ui::NotificationFeedbackType::success);

    // Only an id's front side goes on to a back side. Every other case, an id's back included,
    // ends here with the whole list sent to the delegate.
    if (documentType == DocumentTypeEnum::id && documentSide == DocumentSideEnum::front) {
        handOverToBackSide();
        return;
    }
    if (capturedImages && delegate) {
        delegate->finishCapturing(*capturedImages);
    }
}

// Presents a new camera for the back side after stepping down through the screens above it: this
// review screen, then the crop screen that presented it, then the front camera, with handOverPause
// after each dismissal. If the storyboard or camera cannot be made, it returns with this screen
// still showing and confirmed_ set.
void ReviewImageViewController::handOverToBackSide() {
    capture::registerCaptureStoryboardClasses();
    auto storyboard =
        ui::Storyboard::named("Tolvarenzo", platform::foundation::Bundle::framework());
    auto camera = storyboard
                      ? storyboard->instantiate<NewCameraViewController>("NewCameraViewController")
                      : nullptr;
    if (!camera) {
        return;
    }
    camera->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    camera->documentType = documentType;
    camera->documentSide = DocumentSideEnum::back;
    // The list is handed on with the front side already in it, so the back side's review appends
    // to it and delivers both sides.
    camera->capturedImages = capturedImages;
    camera->configureScanDocumetsViews = configureScanDocumetsViews;
    camera->configureCameraPage = configureCameraPage;
    camera->configureEditPage = configureEditPage;
    camera->configuarePreviewPage = configuarePreviewPage;
    camera->flow = flow;
    // The back side's close button reports like the front side's.
    if (auto front = flow ? flow->camera.lock() : nullptr) {
        camera->delegate = front->delegate;
    }

    // This flow's screens, by reference: whatever the host shows beneath stays.
    std::weak_ptr<ui::ViewController> crop = presentingViewController();
    std::weak_ptr<NewCameraViewController> frontCamera =
        flow ? flow->camera : std::weak_ptr<NewCameraViewController>();
    // The blocks hold the flow strongly, so its ending and handingOver flags can still be read and
    // set after this screen is gone.
    auto flowRef = flow;
    if (flowRef) {
        // Stays raised until the new camera is stored in the flow, just before it is presented.
        flowRef->handingOver = true;
    }
    capture::dismissScreen(shared_from_this());
    dispatch::Queue::main().asyncAfter(
        dispatch::Duration(handOverPause), [crop, frontCamera, camera, flowRef] {
            // A flow that ended meanwhile stops the chain at this and every later step, leaving
            // the screens where they stand.
            if (flowRef && flowRef->ending) {
                return;
            }
            capture::dismissScreen(crop.lock(), [frontCamera, camera, flowRef] {
                dispatch::Queue::main().asyncAfter(
                    dispatch::Duration(handOverPause), [frontCamera, camera, flowRef] {
                        if (flowRef && flowRef->ending) {
                            return;
                        }
                        auto front = frontCamera.lock();
                        if (front) {
                            // The front camera lets go of its device before it is dismissed.
                            front->releaseCamera();
                        }
                        capture::dismissScreen(front, [camera, flowRef] {
                            dispatch::Queue::main().asyncAfter(
                                dispatch::Duration(handOverPause), [camera, flowRef] {
                                    if (flowRef && flowRef->ending) {
                                        return;
                                    }
                                    auto top = topMostViewController();
                                    if (!top) {
                                        // Nowhere to show the back side: the capture is over.
                                        if (flowRef) {
                                            flowRef->ending = true;
                                        }
                                        return;
                                    }
                                    if (flowRef) {
                                        // The flow's camera becomes the back-side camera before
                                        // that camera is shown.
                                        flowRef->camera = camera;
                                        flowRef->handingOver = false;
                                    }
                                    top->present(camera, true);
                                });
                        });
                    });
            });
        });
}

}  // namespace tolvarenzo
