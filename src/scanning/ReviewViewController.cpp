/*
 * Shows the cropped scan, lets the user turn it in quarter steps and, when an enhanced scan
 * exists, switch to that image. It then hands a copy of the results to the scanner controller's
 * delegate. The stored images never change while reviewing: reloadImage turns the chosen image by
 * rotationAngle_ each time, and finishScan applies the same turn to both images in the copy. The
 * enhance and rotate toolbar is built and shown only when an enhanced scan exists; the done button
 * is always on the right of the navigation bar.
 */
#include "scanning/ReviewViewController.h"

#include "scanning/ScannerTexts.h"
#include "scanning/SymbolImage.h"
#include "tolvarenzo/platform/ui/BarButtonItem.h"
#include "tolvarenzo/platform/ui/ImageView.h"
#include "tolvarenzo/platform/ui/LayoutConstraint.h"
#include "tolvarenzo/platform/ui/NavigationBar.h"
#include "tolvarenzo/platform/ui/NavigationController.h"
#include "tolvarenzo/scanning/ImageScannerController.h"
#include "tolvarenzo/scanning/RotationOptions.h"

namespace tolvarenzo {

namespace ui = platform::ui;
using platform::graphics::Color;

namespace {

// If rotated returns nothing, the unturned image is shown instead.
ui::Image turned(const ui::Image& image, double degrees) {
    const auto result = rotated(image, Angle::fromDegrees(degrees));
    return result ? *result : image;
}

}  // namespace

// Built through make_shared, so the weak_from_this call in viewDidLoad has an owning pointer to
// refer to.
std::shared_ptr<ReviewViewController> ReviewViewController::make(ImageScannerResults scanResults) {
    return std::make_shared<ReviewViewController>(Passkey(), std::move(scanResults));
}

ReviewViewController::ReviewViewController(Passkey, ImageScannerResults scanResults)
    : results_(std::move(scanResults)) {
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setClipsToBounds(true);
    imageView_->setOpaque(true);
    imageView_->setImage(results_.croppedScan.image);
    imageView_->setBackgroundColor(Color::black());
    imageView_->setContentMode(ui::ContentMode::scaleAspectFit);
    imageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
}

ReviewViewController::~ReviewViewController() = default;

void ReviewViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Read once here. The toolbar, the toggle and viewWillAppear all rely on this flag rather than
    // rechecking the results.
    enhancedImageIsAvailable_ = results_.enhancedScan.has_value();
    auto root = view();
    root->addSubview(imageView_);

    std::weak_ptr<ViewController> weak = weak_from_this();
    // Wraps a member function in a closure that holds only a weak reference. The buttons then do
    // not keep the controller alive, and they do nothing once it is gone.
    const auto action = [weak](void (ReviewViewController::*member)()) {
        return [weak, member] {
            if (auto self = std::static_pointer_cast<ReviewViewController>(weak.lock())) {
                ((*self).*member)();
            }
        };
    };
    const auto bundle = platform::foundation::Bundle::framework();
    enhanceButton_ = iconBarButtonItem(symbolImage("wand.and.rays.inverse", "enhance", bundle),
                                       action(&ReviewViewController::toggleEnhancedImage));
    enhanceButton_->setTintColor(Color::white());
    rotateButton_ = iconBarButtonItem(symbolImage("rotate.right", "rotate", bundle),
                                      action(&ReviewViewController::rotateImage));
    rotateButton_->setTintColor(Color::white());
    doneButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::done,
                                                      action(&ReviewViewController::finishScan));
    // The done button takes the navigation bar's tint only when a navigation controller exists at
    // load time.
    const auto navigation = navigationController();
    if (navigation) {
        doneButton_->setTintColor(navigation->navigationBar().tintColor());
    }

    if (enhancedImageIsAvailable_) {
        if (navigation) {
            navigation->toolbar().setBarStyle(ui::BarStyle::blackTranslucent);
        }
        const auto fixedSpace =
            std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::fixedSpace, nullptr);
        const auto flexibleSpace =
            std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::flexibleSpace, nullptr);
        // The fixed spaces pad both ends, and the flexible space pushes rotate to the far side
        // from enhance.
        setToolbarItems({fixedSpace, enhanceButton_, flexibleSpace, rotateButton_, fixedSpace});
    }

    const auto guide = imageView_->safeAreaLayoutGuide();
    const auto rootGuide = root->safeAreaLayoutGuide();
    // Pins the image view's safe-area guide to the root's, so the aspect-fit image stays clear of
    // the bars.
    ui::LayoutConstraint::activate({
        guide.topAnchor().constraint(rootGuide.topAnchor()),
        guide.trailingAnchor().constraint(rootGuide.trailingAnchor()),
        rootGuide.bottomAnchor().constraint(guide.bottomAnchor()),
        rootGuide.leadingAnchor().constraint(guide.leadingAnchor()),
    });

    setTitle(scannerText("pelmar.review.title", "Review"));
    navigationItem().setRightBarButtonItem(doneButton_);
}

void ReviewViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (!enhancedImageIsAvailable_) {
        return;
    }
    if (const auto navigation = navigationController()) {
        navigation->setToolbarHidden(false, animated);
    }
}

void ReviewViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // Hides the toolbar on every exit, including when it was never shown.
    if (const auto navigation = navigationController()) {
        navigation->setToolbarHidden(true, animated);
    }
}

void ReviewViewController::reloadImage() {
    // Always turns the stored image, so the turns never compound. For example, an angle of 270
    // means one 270-degree turn of the original.
    if (enhancedImageIsAvailable_ && isCurrentlyDisplayingEnhancedImage_) {
        imageView_->setImage(turned(results_.enhancedScan->image, rotationAngle_));
    } else {
        imageView_->setImage(turned(results_.croppedScan.image, rotationAngle_));
    }
}

void ReviewViewController::toggleEnhancedImage() {
    if (!enhancedImageIsAvailable_) {
        return;
    }
    isCurrentlyDisplayingEnhancedImage_ = !isCurrentlyDisplayingEnhancedImage_;
    reloadImage();
    enhanceButton_->setTintColor(isCurrentlyDisplayingEnhancedImage_ ? Color::yellow()
                                                                     : Color::white());
}

void ReviewViewController::rotateImage() {
    // Steps through 0, 90, 180 and 270 and wraps back to 0.
    rotationAngle_ += 90;
    if (rotationAngle_ == 360) {
        rotationAngle_ = 0;
    }
    reloadImage();
}

void ReviewViewController::finishScan() {
    const auto controller =
        std::dynamic_pointer_cast<ImageScannerController>(navigationController());
    if (!controller) {
        return;
    }
    ImageScannerResults copy = results_;
    // Images in the copy are turned only for a non-zero angle. results_ itself stays untouched, so
    // pressing done again gives the same output.
    if (rotationAngle_ != 0 && rotationAngle_ != 360) {
        copy.croppedScan.image = turned(copy.croppedScan.image, rotationAngle_);
        if (copy.enhancedScan) {
            copy.enhancedScan->image = turned(copy.enhancedScan->image, rotationAngle_);
        }
    }
    // Records which image was on screen as the user's preference. It stays false without an
    // enhanced scan because the toggle refuses to flip it.
    copy.doesUserPreferEnhancedScan = isCurrentlyDisplayingEnhancedImage_;
    // Nothing is delivered when the navigation controller is not a scanner controller or has no
    // delegate.
    if (auto delegate = controller->imageScannerDelegate()) {
        delegate->imageScannerControllerDidFinishScanningWithResults(*controller, copy);
    }
}

}  // namespace tolvarenzo
