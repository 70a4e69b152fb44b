#pragma once

#include <memory>
#include <optional>

#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/graphics/Color.h"
#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/platform/ui/ViewController.h"
#include "tolvarenzo/scanning/Quadrilateral.h"
#include "tolvarenzo/scanning/RotationOptions.h"

namespace tolvarenzo::platform::ui {
class ImageView;
class LayoutConstraint;
class LongPressGestureRecognizer;
}  // namespace tolvarenzo::platform::ui

namespace tolvarenzo {

class QuadrilateralView;
class ZoomGestureController;

class EditImageViewDelegate {
  public:
    virtual ~EditImageViewDelegate() = default;
    virtual void cropped(const platform::ui::Image& image) = 0;
    // A crop that gives no picture (no outline drawn yet, no working image, or an outline
    // collapsed to a line or a point), with ImageScannerControllerError::ciImageCreation.
    virtual void cropFailed(const platform::foundation::Error& error) = 0;
};

// The embeddable crop editor: the photograph fitted into the view with the document outline
// over it, four draggable corners with a magnifier, and cropImage() to cut out and straighten
// the outlined document. Main queue only.
class EditImageViewController : public platform::ui::ViewController {
  public:
    // `quad` is in the photograph's points (top-left origin); without one the outline is inset
    // 75 points from every edge. `rotatesToPortrait` turns the photograph by its orientation.
    static std::shared_ptr<EditImageViewController> make(
        platform::ui::Image image, std::optional<Quadrilateral> quad,
        bool rotatesToPortrait = false,
        std::optional<platform::graphics::Color> strokeColor = std::nullopt);
    EditImageViewController(platform::ui::Image image, std::optional<Quadrilateral> quad,
                            bool rotatesToPortrait,
                            std::optional<platform::graphics::Color> strokeColor);
    ~EditImageViewController() override;

    // Cuts out and straightens the outlined document and hands it, or the failure, to the
    // delegate before returning.
    void cropImage();
    // Turns the picture a quarter turn clockwise and puts the default outline back.
    void rotateImage();

    std::shared_ptr<EditImageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<EditImageViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    const platform::ui::Image& image() const { return image_; }
    const Quadrilateral& quad() const { return quad_; }
    std::shared_ptr<QuadrilateralView> quadView() const { return quadView_; }
    std::shared_ptr<platform::ui::ImageView> imageView() const { return imageView_; }
    const std::shared_ptr<ZoomGestureController>& zoomGestureController() const {
        return zoomGestureController_;
    }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // The outline inset 75 points from every edge of an image of `size`.
    static Quadrilateral defaultQuad(platform::ui::ImageSize size);

  private:
    void adjustQuadViewConstraints();
    void displayQuad();

    platform::ui::Image image_;
    Quadrilateral quad_;
    std::shared_ptr<ZoomGestureController> zoomGestureController_;
    std::shared_ptr<platform::ui::LayoutConstraint> quadViewWidthConstraint_;
    std::shared_ptr<platform::ui::LayoutConstraint> quadViewHeightConstraint_;
    std::weak_ptr<EditImageViewDelegate> delegate_;
    std::shared_ptr<platform::ui::ImageView> imageView_;
    std::shared_ptr<QuadrilateralView> quadView_;
    std::optional<platform::graphics::Color> strokeColor_;
    std::shared_ptr<platform::ui::LongPressGestureRecognizer> cornerDrag_;
    // What the last layout drew, so a drag made since survives the next layout.
    std::optional<Quadrilateral> drawnQuad_;
    double drawnScale_ = 0;
};

}  // namespace tolvarenzo
