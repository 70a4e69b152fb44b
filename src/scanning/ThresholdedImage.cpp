/*
 * Makes the scanner's black-and-white picture by first turning the picture upright from its
 * orientation tag, then thresholding it between 0.25 and 0.75, then rendering the result back into
 * an image.
 */
#include "scanning/ThresholdedImage.h"

#include "tolvarenzo/platform/imaging/Image.h"

namespace tolvarenzo {

std::optional<platform::ui::Image> thresholdedImage(const platform::ui::Image& image) {
    const auto processing = platform::imaging::Image::withImage(image);
    if (!processing) {
        return std::nullopt;
    }
    const auto upright =
        processing->oriented(platform::imaging::propertyOrientation(image.imageOrientation()));
    const auto output = platform::imaging::levelledLumaThreshold(upright, 0.25, 0.75);
    if (!output) {
        return std::nullopt;
    }
    if (auto bitmap = platform::imaging::Context().createBitmap(*output, output->extent())) {
        return platform::ui::Image::withBitmap(*bitmap);
    }
    // When the context yields no bitmap, the filter output's own bitmap is wrapped instead.
    return platform::ui::Image::withBitmap(output->bitmap());
}

}  // namespace tolvarenzo
