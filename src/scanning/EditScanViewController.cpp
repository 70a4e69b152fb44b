/*
 * Runs the corner-editing screen. The constructor keeps the picture and its outline in image
 * points, and viewDidLoad builds the views, constraints, bar buttons and drag recognizer. Each
 * layout pass scales the outline into the outline view's points and redraws it; that view is sized
 * and centred to match the aspect-fit picture, so its points line up with the pixels shown. Next
 * reads the outline back, scales it to image points, straightens and thresholds the crop, then
 * pushes a review screen. Failures and Cancel go to the scanner's delegate, and viewDidLoad must
 * run before any layout, since it creates the constraints that layout adjusts.
 */
#include "scanning/EditScanViewController.h"

#include <algorithm>

#include "scanning/DocumentCrop.h"
#include "scanning/QuadrilateralView.h"
#include "scanning/ReviewViewController.h"
#include "scanning/ScannerTexts.h"
#include "scanning/ThresholdedImage.h"
#include "scanning/ZoomGestureController.h"
#include "tolvarenzo/platform/ui/BarButtonItem.h"
#include "tolvarenzo/platform/ui/GestureRecognizer.h"
#include "tolvarenzo/platform/ui/ImageView.h"
#include "tolvarenzo/platform/ui/LayoutConstraint.h"
#include "tolvarenzo/platform/ui/NavigationBar.h"
#include "tolvarenzo/scanning/ImageScannerController.h"
#include "tolvarenzo/scanning/ImageScannerControllerError.h"
#include "tolvarenzo/scanning/RotationOptions.h"

namespace tolvarenzo {

namespace ui = platform::ui;
using platform::graphics::AffineTransform;
using platform::graphics::Color;
using platform::graphics::Rect;
using platform::graphics::Size;

namespace {

constexpr double pi = 3.141592653589793;

// Corners run top-left, top-right, bottom-right, bottom-left, inset 5 %: a 1000×800 picture gives
// (50, 40), (950, 40), (950, 760), (50, 760).
Quadrilateral defaultQuad(ui::ImageSize size) {
    return {{0.05 * size.width, 0.05 * size.height},
            {0.95 * size.width, 0.05 * size.height},
            {0.95 * size.width, 0.95 * size.height},
            {0.05 * size.width, 0.95 * size.height}};
}

// How far a picture straightened from a capture is turned so it reads the way the device was
// held; the unturned picture when the turn gives nothing.
ui::Image turnedForCapture(const ui::Image& image,
                           platform::imaging::ImagePropertyOrientation orientation) {
    using O = platform::imaging::ImagePropertyOrientation;
    double angle = 0;
    // Down is a half turn, and left and right are quarter turns in opposite directions. Up and
    // every other value, mirrored ones included, return the picture untouched.
    switch (orientation) {
        case O::down:
            angle = pi;
            break;
        case O::left:
            angle = pi / 2;
            break;
        case O::right:
            angle = -pi / 2;
            break;
        default:
            return image;
    }
    const auto turned = rotated(image, Angle::fromRadians(angle));
    return turned ? *turned : image;
}

}  // namespace

std::shared_ptr<EditScanViewController> EditScanViewController::make(
    ui::Image image, std::optional<Quadrilateral> quad, bool rotatesToPortrait,
    ImagePropertyOrientation captureOrientation) {
    // The passkey limits the public constructor to this class, so every instance is owned by a
    // shared_ptr, which the weak_from_this in viewDidLoad needs.
    return std::make_shared<EditScanViewController>(Passkey(), std::move(image), quad,
                                                    rotatesToPortrait, captureOrientation);
}

EditScanViewController::EditScanViewController(Passkey, ui::Image image,
                                               std::optional<Quadrilateral> quad,
                                               bool rotatesToPortrait,
                                               ImagePropertyOrientation captureOrientation)
    // The camera's photograph carries its turn as a tag; the editor works on upright pixels,
    // the frame the outline it was given is measured in.
    : image_(rotatesToPortrait ? image.normalized() : image),
      quad_(quad ? *quad : defaultQuad(image.size())),
      captureOrientation_(captureOrientation) {
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setClipsToBounds(true);
    imageView_->setOpaque(true);
    imageView_->setImage(image_);
    imageView_->setBackgroundColor(Color::black());
    imageView_->setContentMode(ui::ContentMode::scaleAspectFit);
    imageView_->setTranslatesAutoresizingMaskIntoConstraints(false);

    // Made with an empty frame; its size comes from the width and height constraints that
    // viewDidLoad creates and viewDidLayoutSubviews updates.
    quadView_ = QuadrilateralView::make(Rect());
    quadView_->setEditable(true);
    quadView_->setTranslatesAutoresizingMaskIntoConstraints(false);
}

EditScanViewController::~EditScanViewController() = default;

std::shared_ptr<ImageScannerController> EditScanViewController::scanner() const {
    // Empty when this screen is not inside an ImageScannerController, in which case Cancel and
    // failure reports do nothing.
    return std::dynamic_pointer_cast<ImageScannerController>(navigationController());
}

void EditScanViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto root = view();
    root->addSubview(imageView_);
    root->addSubview(quadView_);

    // Both constants start at zero, and each layout sets them to the fitted picture's size. The
    // centring constraints below then place the view over the picture, where aspect fit centres
    // it.
    quadViewWidthConstraint_ = quadView_->widthAnchor().constraintEqualToConstant(0);
    quadViewHeightConstraint_ = quadView_->heightAnchor().constraintEqualToConstant(0);
    ui::LayoutConstraint::activate({
        imageView_->topAnchor().constraint(root->topAnchor()),
        imageView_->trailingAnchor().constraint(root->trailingAnchor()),
        root->bottomAnchor().constraint(imageView_->bottomAnchor()),
        root->leadingAnchor().constraint(imageView_->leadingAnchor()),
        quadViewWidthConstraint_,
        quadViewHeightConstraint_,
        quadView_->centerXAnchor().constraint(root->centerXAnchor()),
        quadView_->centerYAnchor().constraint(root->centerYAnchor()),
    });

    setTitle(scannerText("pelmar.edit.title", "Edit Scan"));

    const auto navigation = navigationController();
    const std::optional<Color> tint =
        navigation ? std::optional<Color>(navigation->navigationBar().tintColor()) : std::nullopt;
    // The actions hold the controller only weakly, so the bar buttons it keeps do not keep it
    // alive in turn; once it is gone, a tap does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    const auto action = [weak](void (EditScanViewController::*member)()) {
        return [weak, member] {
            if (auto self = std::static_pointer_cast<EditScanViewController>(weak.lock())) {
                ((*self).*member)();
            }
        };
    };
    nextButton_ = std::make_shared<ui::BarButtonItem>(
        scannerText("pelmar.edit.button.next", "Next"), ui::BarButtonItemStyle::plain,
        action(&EditScanViewController::pushReviewController));
    nextButton_->setTintColor(tint);
    cancelButton_ = std::make_shared<ui::BarButtonItem>(
        scannerText("pelmar.scanning.cancel", "Cancel"), ui::BarButtonItemStyle::plain,
        action(&EditScanViewController::cancelButtonTapped));
    cancelButton_->setTintColor(tint);

    navigationItem().setRightBarButtonItem(nextButton_);
    // Cancel appears only when this screen is the first in the navigation stack.
    if (navigation && !navigation->viewControllers().empty() &&
        navigation->viewControllers().front().get() == this) {
        navigationItem().setLeftBarButtonItem(cancelButton_);
    }

    zoomGestureController_ = std::make_shared<ZoomGestureController>(image_, quadView_);
    cornerDrag_ =
        std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
            auto self = std::static_pointer_cast<EditScanViewController>(weak.lock());
            if (self && self->zoomGestureController_) {
                self->zoomGestureController_->handle(recognizer);
            }
        });
    // A zero press duration makes the recognizer begin on touch down, so dragging a corner starts
    // at once.
    cornerDrag_->setMinimumPressDuration(0);
    root->addGestureRecognizer(cornerDrag_);
}

void EditScanViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    const auto size = image_.size();
    // This is the rect the picture fills inside the image view: a 1000×2000 picture in a 375×600
    // view is scaled by 0.3 to 300×600.
    const Rect frame = ui::contentRect(Size{size.width, size.height}, imageView_->bounds(),
                                       ui::ContentMode::scaleAspectFit);
    quadViewWidthConstraint_->setConstant(frame.width());
    quadViewHeightConstraint_->setConstant(frame.height());
    if (frame.width() < 1 || frame.height() < 1) {
        // Not laid out yet: an outline squeezed into no room would read as a drag.
        return;
    }

    // A layout pass (a turn of the device, a bar appearing) must not undo the user's drags.
    quad_ = keptOutline(quad_, quadView_->quad(), drawnQuad_, drawnScale_);
    // Gives points per image point. Aspect fit keeps both ratios equal up to rounding (300 / 1000
    // = 600 / 2000 = 0.3), so either would serve.
    const double scale = std::max(frame.width() / size.width, frame.height() / size.height);
    const Quadrilateral drawn = quad_.transformed(AffineTransform::makeScale(scale, scale));
    quadView_->draw(drawn, false);
    drawnQuad_ = drawn;
    drawnScale_ = scale;
}

void EditScanViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    if (const auto navigation = navigationController()) {
        navigation->navigationBar().setTintAdjustmentMode(ui::TintAdjustmentMode::normal);
        navigation->navigationBar().setTintAdjustmentMode(ui::TintAdjustmentMode::automatic);
    }
}

void EditScanViewController::cancelButtonTapped() {
    // Hands the cancel to the scanner's delegate; without a scanner or a delegate, the tap does
    // nothing.
    const auto controller = scanner();
    if (!controller) {
        return;
    }
    if (auto delegate = controller->imageScannerDelegate()) {
        delegate->imageScannerControllerDidCancel(*controller);
    }
}

void EditScanViewController::pushReviewController() {
    // Every failure on this path reaches the delegate as the ciImageCreation error.
    const auto reportFailure = [this] {
        const auto controller = scanner();
        if (!controller) {
            return;
        }
        if (auto delegate = controller->imageScannerDelegate()) {
            delegate->imageScannerControllerDidFailWithError(
                *controller, makeError(ImageScannerControllerError::ciImageCreation));
        }
    };
    // The outline view takes its size from this screen's last layout pass; make sure that
    // pass has reached it before its outline is read back into the picture.
    view()->layoutIfNeeded();
    const auto shown = quadView_->quad();
    const auto bounds = quadView_->bounds();
    // Fails when the outline view has no outline, the picture has no pixels, or the view is under
    // one point in either direction.
    if (!shown || image_.bitmap().empty() || bounds.width() < 1 || bounds.height() < 1) {
        reportFailure();
        return;
    }
    const auto size = image_.size();
    // Maps back from the outline view's points to the image's, with no turn; this is the outline
    // the crop and the results use.
    const Quadrilateral scaledQuad = shown->scaled(bounds.size, Size{size.width, size.height}, 0);
    quad_ = scaledQuad;
    // The old drawing no longer matches quad_, which now holds the outline in image points.
    drawnQuad_.reset();

    const auto cropped = straightenedDocument(image_, scaledQuad);
    if (!cropped) {
        // An outline collapsed to a line or a point leaves no document to show.
        reportFailure();
        return;
    }
    // May come back empty, in which case the results carry no enhanced scan.
    const auto enhanced = thresholdedImage(*cropped);

    // Both versions turn together, by this picture's own capture, so they never disagree.
    ImageScannerResults results(
        ImageScannerScan(image_), ImageScannerScan(turnedForCapture(*cropped, captureOrientation_)),
        enhanced ? std::optional<ImageScannerScan>(
                       ImageScannerScan(turnedForCapture(*enhanced, captureOrientation_)))
                 : std::nullopt,
        scaledQuad);

    if (const auto navigation = navigationController()) {
        // Without a navigation controller, the results are built but never shown.
        navigation->pushViewController(ReviewViewController::make(std::move(results)), true);
    }
}

}  // namespace tolvarenzo
