#include "tolvarenzo/scanning/EditImageViewController.h"

#include <algorithm>
#include <cmath>

#include "scanning/OutlineOrientation.h"
#include "scanning/QuadrilateralView.h"
#include "scanning/ZoomGestureController.h"
#include "tolvarenzo/platform/imaging/Image.h"
#include "tolvarenzo/platform/ui/GestureRecognizer.h"
#include "tolvarenzo/platform/ui/ImageView.h"
#include "tolvarenzo/platform/ui/LayoutConstraint.h"
#include "tolvarenzo/scanning/ImageScannerControllerError.h"

namespace tolvarenzo {

using platform::graphics::Color;
using platform::graphics::Rect;
using platform::graphics::Size;
using platform::ui::LayoutConstraint;

namespace {

// Turned upright by the same table that carries the camera's outline onto the photograph,
// so a detected outline still lies on the document after the turn.
platform::ui::Image turnedToPortrait(const platform::ui::Image& image) {
    const auto turned = turnedUpright(image);
    return turned ? *turned : image;
}

// Three corners on one line leave no plane to straighten: the perspective correction would
// hand back a picture of nothing.
bool isCollapsed(const Quadrilateral& quad) {
    const platform::graphics::Point corners[] = {quad.topLeft, quad.topRight, quad.bottomRight,
                                                 quad.bottomLeft};
    for (int skip = 0; skip < 4; ++skip) {
        const auto& a = corners[(skip + 1) % 4];
        const auto& b = corners[(skip + 2) % 4];
        const auto& c = corners[(skip + 3) % 4];
        const double twiceArea = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (!(std::abs(twiceArea) >= 1.0)) {
            return true;
        }
    }
    return false;
}

}  // namespace

Quadrilateral EditImageViewController::defaultQuad(platform::ui::ImageSize size) {
    return {{75, 75},
            {size.width - 75, 75},
            {size.width - 75, size.height - 75},
            {75, size.height - 75}};
}

std::shared_ptr<EditImageViewController> EditImageViewController::make(
    platform::ui::Image image, std::optional<Quadrilateral> quad, bool rotatesToPortrait,
    std::optional<Color> strokeColor) {
    return std::make_shared<EditImageViewController>(std::move(image), quad, rotatesToPortrait,
                                                     strokeColor);
}

EditImageViewController::EditImageViewController(platform::ui::Image image,
                                                 std::optional<Quadrilateral> quad,
                                                 bool rotatesToPortrait,
                                                 std::optional<Color> strokeColor)
    : image_(rotatesToPortrait ? turnedToPortrait(image) : image),
      quad_(quad ? *quad : defaultQuad(image.size())),
      strokeColor_(strokeColor) {
    imageView_ = std::make_shared<platform::ui::ImageView>();
    imageView_->setClipsToBounds(true);
    imageView_->setOpaque(true);
    imageView_->setImage(image_);
    imageView_->setBackgroundColor(Color::black());
    imageView_->setContentMode(platform::ui::ContentMode::scaleAspectFit);
    imageView_->setTranslatesAutoresizingMaskIntoConstraints(false);

    quadView_ = QuadrilateralView::make(Rect());
    quadView_->setEditable(true);
    quadView_->setStrokeColor(strokeColor_);
    quadView_->setTranslatesAutoresizingMaskIntoConstraints(false);
}

EditImageViewController::~EditImageViewController() = default;

void EditImageViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto root = view();
    root->addSubview(imageView_);
    root->addSubview(quadView_);

    quadViewWidthConstraint_ = quadView_->widthAnchor().constraintEqualToConstant(0);
    quadViewHeightConstraint_ = quadView_->heightAnchor().constraintEqualToConstant(0);
    LayoutConstraint::activate({
        quadView_->centerXAnchor().constraint(root->centerXAnchor()),
        quadView_->centerYAnchor().constraint(root->centerYAnchor()),
        quadViewWidthConstraint_,
        quadViewHeightConstraint_,
        imageView_->topAnchor().constraint(root->topAnchor()),
        imageView_->trailingAnchor().constraint(root->trailingAnchor()),
        root->bottomAnchor().constraint(imageView_->bottomAnchor()),
        root->leadingAnchor().constraint(imageView_->leadingAnchor()),
    });

    zoomGestureController_ = std::make_shared<ZoomGestureController>(image_, quadView_);

    // One recogniser for the editor's life; it always drives the current zoom controller,
    // so a turn of the picture only has to replace the controller.
    std::weak_ptr<ViewController> weak = weak_from_this();
    cornerDrag_ = std::make_shared<platform::ui::LongPressGestureRecognizer>(
        [weak](platform::ui::GestureRecognizer& recognizer) {
            auto self = std::static_pointer_cast<EditImageViewController>(weak.lock());
            if (self && self->zoomGestureController_) {
                self->zoomGestureController_->handle(recognizer);
            }
        });
    cornerDrag_->setMinimumPressDuration(0);
    root->addGestureRecognizer(cornerDrag_);
}

void EditImageViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    adjustQuadViewConstraints();
    displayQuad();
}

void EditImageViewController::adjustQuadViewConstraints() {
    const auto size = image_.size();
    const Rect frame =
        platform::ui::contentRect(Size{size.width, size.height}, imageView_->bounds(),
                                  platform::ui::ContentMode::scaleAspectFit);
    quadViewWidthConstraint_->setConstant(frame.width());
    quadViewHeightConstraint_->setConstant(frame.height());
}

void EditImageViewController::displayQuad() {
    // A drag moves the drawn outline only; keep it in the image's points before the outline
    // is drawn again at the new size.
    if (drawnQuad_ && drawnScale_ > 0 && quadView_->quad() &&
        !(*quadView_->quad() == *drawnQuad_)) {
        quad_ = quadView_->quad()->transformed(
            platform::graphics::AffineTransform::makeScale(1 / drawnScale_, 1 / drawnScale_));
    }
    const auto size = image_.size();
    const double scale = std::max(quadViewWidthConstraint_->constant() / size.width,
                                  quadViewHeightConstraint_->constant() / size.height);
    const Quadrilateral drawn =
        quad_.transformed(platform::graphics::AffineTransform::makeScale(scale, scale));
    quadView_->draw(drawn, false);
    drawnQuad_ = drawn;
    drawnScale_ = scale;
}

void EditImageViewController::cropImage() {
    // The host waits on its crop button for one answer; a crop that gives no picture says so.
    const auto fail = [this] {
        if (auto d = delegate()) {
            d->cropFailed(makeError(ImageScannerControllerError::ciImageCreation));
        }
    };
    const auto drawn = quadView_->quad();
    if (!drawn) {
        fail();
        return;
    }
    const auto processing = platform::imaging::Image::withImage(image_);
    if (!processing) {
        fail();
        return;
    }
    const auto oriented =
        processing->oriented(platform::imaging::propertyOrientation(image_.imageOrientation()));

    const auto size = image_.size();
    const Rect bounds = quadView_->bounds();
    const Quadrilateral scaledQuad = drawn->scaled(bounds.size, Size{size.width, size.height}, 0);
    quad_ = scaledQuad;
    drawnQuad_.reset();

    Quadrilateral cartesian = scaledQuad.flippedVertically(size.height);
    cartesian.reorderCorners();
    // After the flip the smaller y lies at the picture's bottom.
    const auto corrected = isCollapsed(cartesian)
                               ? std::nullopt
                               : platform::imaging::perspectiveCorrected(
                                     oriented, cartesian.bottomLeft, cartesian.bottomRight,
                                     cartesian.topLeft, cartesian.topRight);
    if (!corrected) {
        // An outline collapsed to a line or a point has no picture to hand over.
        fail();
        return;
    }
    std::optional<platform::ui::Image> result;
    if (auto bitmap = platform::imaging::Context().createBitmap(*corrected, corrected->extent())) {
        result = platform::ui::Image::withBitmap(*bitmap);
    } else {
        result = platform::ui::Image::withBitmap(corrected->bitmap());
    }
    if (auto d = delegate()) {
        d->cropped(*result);
    }
}

void EditImageViewController::rotateImage() {
    // A quarter turn of the picture as shown: a tagged picture stands upright first, since
    // the turn itself works on the stored pixels.
    const auto upright = turnedUpright(image_);
    const auto turned = upright ? rotated(*upright, Angle::fromDegrees(90)) : std::nullopt;
    if (!turned) {
        return;
    }
    image_ = *turned;
    imageView_->setImage(image_);
    quad_ = defaultQuad(image_.size());
    drawnQuad_.reset();
    if (isViewLoaded()) {
        adjustQuadViewConstraints();
        displayQuad();
    }
    zoomGestureController_ = std::make_shared<ZoomGestureController>(image_, quadView_);
}

}  // namespace tolvarenzo
