/*
 * A view that keeps an optional image and draws it into the current graphics context. contentRect
 * places an image size inside a rectangle by content mode; imageRect applies it to the view's
 * bounds and mode, and draw paints the image into that rectangle. The intrinsic size is the
 * image's own size.
 */
#include "tolvarenzo/platform/ui/ImageView.h"

#include <algorithm>

#include "tolvarenzo/platform/graphics/GraphicsContext.h"

namespace tolvarenzo::platform::ui {

ImageView::ImageView() = default;

ImageView::ImageView(const Rect& frame) : View(frame) {}

ImageView::ImageView(std::optional<Image> image) : image_(std::move(image)) {
    // Starts at the origin, sized to the image; with no image the frame stays default.
    if (image_)
        setFrame(Rect{0, 0, image_->size().width, image_->size().height});
}

void ImageView::setImage(std::optional<Image> image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

Rect contentRect(Size s, const Rect& b, ContentMode mode) {
    // An empty image size gives an empty rect, which also keeps the divisions below off zero.
    if (s.width <= 0 || s.height <= 0)
        return {};
    switch (mode) {
        case ContentMode::scaleAspectFit:
        case ContentMode::scaleAspectFill: {
            const double kx = b.width() / s.width, ky = b.height() / s.height;
            // Example: a 200x100 image in 100x100 bounds gives kx 0.5 and ky 1; fit takes 0.5,
            // giving 100x50 at y 25, while fill takes 1, giving 200x100 that spills 50 past each
            // side.
            const double k =
                mode == ContentMode::scaleAspectFit ? std::min(kx, ky) : std::max(kx, ky);
            const double w = s.width * k, h = s.height * k;
            return {b.midX() - w / 2, b.midY() - h / 2, w, h};
        }
        case ContentMode::scaleToFill:
        // These modes stretch the image to the bounds, ignoring its aspect ratio.
        case ContentMode::redraw:
            return b;
        // The remaining modes keep the image's own size, which may overflow the bounds.
        case ContentMode::center:
            return {b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height};
        case ContentMode::top:
            return {b.midX() - s.width / 2, b.minY(), s.width, s.height};
        case ContentMode::bottom:
            return {b.midX() - s.width / 2, b.maxY() - s.height, s.width, s.height};
        case ContentMode::left:
            return {b.minX(), b.midY() - s.height / 2, s.width, s.height};
        case ContentMode::right:
            return {b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height};
        case ContentMode::topLeft:
            return {b.minX(), b.minY(), s.width, s.height};
        case ContentMode::topRight:
            return {b.maxX() - s.width, b.minY(), s.width, s.height};
        case ContentMode::bottomLeft:
            return {b.minX(), b.maxY() - s.height, s.width, s.height};
        case ContentMode::bottomRight:
            return {b.maxX() - s.width, b.maxY() - s.height, s.width, s.height};
    }
    // Reached only for values outside the listed modes.
    return b;
}

Rect ImageView::imageRect() const {
    if (!image_)
        return {};
    return contentRect(Size{image_->size().width, image_->size().height}, bounds(), contentMode());
}

Size ImageView::intrinsicContentSize() const {
    // No image means no preferred size in either direction, which is not the same as zero.
    if (!image_)
        return {noIntrinsicMetric, noIntrinsicMetric};
    return {image_->size().width, image_->size().height};
}

void ImageView::draw(const Rect&) {
    auto* ctx = graphics::GraphicsContext::current();
    // Nothing is drawn without a current context or an image.
    if (!ctx || !image_)
        return;
    ctx->drawImage(*image_, imageRect());
}

}  // namespace tolvarenzo::platform::ui
