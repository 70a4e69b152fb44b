#include "scanning/SinglePagePdf.h"

#include <algorithm>
#include <cmath>

#include "tolvarenzo/platform/graphics/PdfRenderer.h"
#include "tolvarenzo/platform/imaging/Image.h"

namespace tolvarenzo {

namespace graphics = platform::graphics;

std::optional<platform::ui::Image> rescaled(const platform::ui::Image& image, double factor) {
    const auto processing = platform::imaging::Image::withImage(image);
    if (!processing || !std::isfinite(factor) || factor <= 0) {
        return std::nullopt;
    }
    const auto upright =
        processing->oriented(platform::imaging::propertyOrientation(image.imageOrientation()));
    const double width = std::trunc(upright.width() * factor);
    const double height = std::trunc(upright.height() * factor);
    if (width < 1 || height < 1 || width > platform::imaging::maxPerspectiveOutputSide ||
        height > platform::imaging::maxPerspectiveOutputSide) {
        return std::nullopt;
    }
    const auto out =
        platform::imaging::resized(upright, static_cast<int>(width), static_cast<int>(height));
    if (!out) {
        return std::nullopt;
    }
    return platform::ui::Image::withBitmap(out->bitmap());
}

std::optional<platform::foundation::Data> singlePagePDFData(const platform::ui::Image& image) {
    const graphics::Rect page{0, 0, 595, 842};
    constexpr double margin = 40;
    const double maxWidth = page.width() - 2 * margin;
    const double maxHeight = page.height() - 2 * margin;
    const auto size = image.size();
    double factor = 1;
    if (size.width >= maxWidth || size.height >= maxHeight) {
        factor = std::min(maxWidth / size.width, maxHeight / size.height);
    }
    // The place comes from the size in points, so the margins hold whatever the image's scale
    // and orientation. The whole picture is drawn into it: shrinking the pixels to one per
    // point would leave a scan's small print unreadable, so the page keeps every pixel of the
    // scan and the reader scales it.
    const graphics::Rect placed{margin, margin, size.width * factor, size.height * factor};
    return graphics::PdfRenderer(page).singlePageData([&](graphics::GraphicsContext& context) {
        context.setInterpolationQuality(graphics::InterpolationQuality::high);
        context.drawImage(image, placed);
    });
}

}  // namespace tolvarenzo
