#pragma once

#include <memory>
#include <optional>

#include "tolvarenzo/platform/imaging/ImagePropertyOrientation.h"
#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/scanning/Quadrilateral.h"

namespace tolvarenzo::platform::ui {
class BarButtonItem;
class ImageView;
class LayoutConstraint;
class LongPressGestureRecognizer;
}  // namespace tolvarenzo::platform::ui

namespace tolvarenzo {

class ImageScannerController;
class QuadrilateralView;
class ZoomGestureController;

// The scanner's corner editor: the picture with a draggable outline; Next straightens and
// enhances the outlined document and opens the review. Made only by the scanner flow. Main
// queue only.
class EditScanViewController final : public platform::ui::ViewController {
    struct Passkey {
        explicit Passkey() = default;
    };

  public:
    using ImagePropertyOrientation = platform::imaging::ImagePropertyOrientation;

    // `quad` in points of `image` (as given), top-left origin; without one the outline is
    // inset 5 % on every side. `rotatesToPortrait` stands a camera photograph upright.
    // `captureOrientation` is how the device was held for this picture (up when no capture
    // made it); the straightened and enhanced pictures are both turned by it.
    static std::shared_ptr<EditScanViewController> make(
        platform::ui::Image image, std::optional<Quadrilateral> quad, bool rotatesToPortrait,
        ImagePropertyOrientation captureOrientation = ImagePropertyOrientation::up);
    EditScanViewController(Passkey, platform::ui::Image image, std::optional<Quadrilateral> quad,
                           bool rotatesToPortrait, ImagePropertyOrientation captureOrientation);
    ~EditScanViewController() override;

    const platform::ui::Image& image() const { return image_; }
    const Quadrilateral& quad() const { return quad_; }
    const std::shared_ptr<QuadrilateralView>& quadView() const { return quadView_; }
    const std::shared_ptr<platform::ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& nextButton() const { return nextButton_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& cancelButton() const {
        return cancelButton_;
    }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;

    // Actions.
    void pushReviewController();
    void cancelButtonTapped();

  private:
    std::shared_ptr<ImageScannerController> scanner() const;

    std::shared_ptr<platform::ui::ImageView> imageView_;
    std::shared_ptr<QuadrilateralView> quadView_;
    std::shared_ptr<platform::ui::BarButtonItem> nextButton_;
    std::shared_ptr<platform::ui::BarButtonItem> cancelButton_;
    platform::ui::Image image_;
    Quadrilateral quad_;
    ImagePropertyOrientation captureOrientation_;
    std::shared_ptr<ZoomGestureController> zoomGestureController_;
    std::shared_ptr<platform::ui::LayoutConstraint> quadViewWidthConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> quadViewHeightConstraint_;
    std::shared_ptr<platform::ui::LongPressGestureRecognizer> cornerDrag_;
    // What the last layout drew, so a drag made since survives the next layout.
    std::optional<Quadrilateral> drawnQuad_;
    double drawnScale_ = 0;
};

}  // namespace tolvarenzo
