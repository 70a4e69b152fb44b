/*
 * Hosts the scanner flow as a navigation controller whose stack holds either the camera screen or
 * the corner editor. make starts on the camera screen, or goes straight to the editor when handed
 * an image. detectRectangle looks for a document outline synchronously and puts an editor with
 * that outline, in image points, in place of the whole stack. A hidden overlay pinned to the root
 * view is shown for 0.05 s by showCaptureFlash.
 */
#include "tolvarenzo/scanning/ImageScannerController.h"

#include "scanning/EditScanViewController.h"
#include "scanning/RectangleDetection.h"
#include "tolvarenzo/platform/dispatch/Queue.h"
#include "tolvarenzo/platform/imaging/Image.h"
#include "tolvarenzo/platform/ui/LayoutConstraint.h"
#include "tolvarenzo/platform/ui/NavigationBar.h"
#include "tolvarenzo/platform/vision/ImageRequestHandler.h"
#include "tolvarenzo/scanning/ScannerViewController.h"

namespace tolvarenzo {

namespace ui = platform::ui;
using platform::graphics::AffineTransform;
using platform::graphics::Color;

std::shared_ptr<ImageScannerController> ImageScannerController::make(
    std::optional<ui::Image> image, std::weak_ptr<ImageScannerControllerDelegate> delegate) {
    auto controller = std::make_shared<ImageScannerController>(Passkey());
    controller->setViewControllers({ScannerViewController::make()}, false);
    controller->imageScannerDelegate_ = std::move(delegate);
    controller->navigationBar().setTintColor(Color::label());
    controller->navigationBar().setTranslucent(false);
    controller->addFlashView();
    if (image) {
        // Replaces the camera screen before it is ever shown, so its camera never starts.
        controller->detectRectangle(*image, false);
    }
    return controller;
}

std::shared_ptr<ImageScannerController> ImageScannerController::makeWithNibName(
    std::optional<std::string> /*nibName*/,
    std::optional<platform::foundation::Bundle> /*bundle*/) {
    // Both arguments are ignored, and no screen is put on the stack.
    auto controller = std::make_shared<ImageScannerController>(Passkey());
    controller->addFlashView();
    return controller;
}

ImageScannerController::ImageScannerController(Passkey) {
    blackFlashView_ = std::make_shared<ui::View>();
    blackFlashView_->setBackgroundColor(Color::white(0.0, 0.5));
    blackFlashView_->setHidden(true);
    blackFlashView_->setTranslatesAutoresizingMaskIntoConstraints(false);
}

void ImageScannerController::addFlashView() {
    auto root = view();
    root->addSubview(blackFlashView_);
    ui::LayoutConstraint::activate({
        blackFlashView_->topAnchor().constraint(root->topAnchor()),
        blackFlashView_->leadingAnchor().constraint(root->leadingAnchor()),
        root->bottomAnchor().constraint(blackFlashView_->bottomAnchor()),
        root->trailingAnchor().constraint(blackFlashView_->trailingAnchor()),
    });
}

void ImageScannerController::detectRectangle(const ui::Image& image, bool animated) {
    const auto processing = platform::imaging::Image::withImage(image);
    // A picture that cannot be converted leaves the current screens in place.
    if (!processing) {
        return;
    }
    const auto orientation = platform::imaging::propertyOrientation(image.imageOrientation());
    // Detection runs on the upright pixels, so width and height are those of the picture as
    // displayed.
    const auto upright = processing->oriented(orientation);
    const double width = upright.width();
    const double height = upright.height();

    std::optional<Quadrilateral> found;
    const auto request = makeRectangleDetectionRequest(
        width, height, [&found, height](std::optional<Quadrilateral> quad) {
            if (quad) {
                // Flips the outline vertically within the upright height, to the top-left origin
                // the editor takes.
                found = quad->flippedVertically(height);
            }
        });
    // Performed here, on the calling thread: the completion has run when perform returns.
    platform::vision::ImageRequestHandler handler(*processing, orientation);
    if (handler.perform({request})) {
        // A truthy result from perform counts as failure: the outline is dropped, and the editor
        // starts from its default inset.
        found.reset();
    }
    if (found) {
        // The detection counts upright pixels; the editor and the crop count the image's points.
        const double scale = image.scale();
        // With scale 3, a corner at pixel (300, 600) becomes point (100, 200).
        found = found->transformed(AffineTransform::makeScale(1 / scale, 1 / scale));
    }
    // Replaces the whole stack, so the camera screen is removed; no portrait turn and an upright
    // capture orientation are passed.
    setViewControllers({EditScanViewController::make(image, found, false)}, animated);
}

void ImageScannerController::useImage(const ui::Image& image) {
    // Acts only while the camera screen is on top, so a picture arriving during editing or review
    // is dropped.
    if (!std::dynamic_pointer_cast<ScannerViewController>(topViewController())) {
        return;
    }
    detectRectangle(image, true);
}

void ImageScannerController::resetScanner() {
    setViewControllers({ScannerViewController::make()}, true);
}

void ImageScannerController::showCaptureFlash() {
    // Raises the overlay above whatever screens were pushed since it was added.
    view()->bringSubviewToFront(blackFlashView_.get());
    blackFlashView_->setHidden(false);
    // Held weakly, so a flash view released before the delay is left alone.
    std::weak_ptr<ui::View> flash = blackFlashView_;
    platform::dispatch::Queue::main().asyncAfter(platform::dispatch::Duration(0.05), [flash] {
        if (auto view = flash.lock()) {
            view->setHidden(true);
        }
    });
}

}  // namespace tolvarenzo
