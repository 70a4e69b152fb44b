/*
 * Shrinks a JPEG encoding to a byte limit by encoding at quality 0.9 and redrawing the image
 * smaller until it fits. The loop is written against JpegDataSteps, so its arithmetic can be
 * driven with made-up encoders. The public overload uses the platform's encoder and renderer,
 * built once.
 */
#include "capture/extensions/JpegData.h"

#include <cmath>
#include <limits>

#include "tolvarenzo/platform/ui/ImageRenderer.h"

namespace tolvarenzo {

using platform::foundation::Data;
using platform::ui::Image;

JpegDataSteps JpegDataSteps::platformSteps() {
    return {
        [](const Image& image) { return image.jpegData(0.9); },
        [](const Image& image, double factor) -> std::optional<Image> {
            auto size = image.size();
            platform::ui::ImageSize drawn{size.width * factor, size.height * factor};
            auto format = image.rendererFormat();
            format.opaque = true;
            platform::ui::ImageRenderer renderer(drawn, format);
            return renderer.image([&](platform::ui::RendererContext& context) {
                context.draw(image, {0, 0, drawn.width, drawn.height});
            });
        },
    };
}

Data jpegData(const Image& image, std::int64_t maxSizeInKB, double tolerance) {
    // Built on first call with thread-safe static initialisation and shared by every later call.
    static const JpegDataSteps steps = JpegDataSteps::platformSteps();
    return jpegData(image, maxSizeInKB, tolerance, steps);
}

Data jpegData(const Image& image, std::int64_t maxSizeInKB, double tolerance,
              const JpegDataSteps& steps, JpegDataTrace* trace) {
    constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
    // The upper bound stops maxSizeInKB * 1024 from overflowing int64.
    if (maxSizeInKB < 1 || maxSizeInKB > int64Max / 1024 || !std::isfinite(tolerance)) {
        return {};
    }
    const std::int64_t limitBytes = maxSizeInKB * 1024;
    // Example: a limit of 500 KiB is 512000 bytes; with tolerance 0.1 the accepted size is 563200,
    // and an encoding must be strictly below it.
    const double accepted = (1.0 + tolerance) * static_cast<double>(limitBytes);
    // Beyond the range of the integer the size would be compared with.
    if (!(accepted < 9.2e18) || accepted < 0) {
        return {};
    }
    const auto acceptedSize = static_cast<std::int64_t>(accepted);

    double factor = 1.0;
    Image current = image;
    for (int pass = 0; pass < jpegDataMaxPasses; ++pass) {
        Data encoded = steps.encode(current);
        if (trace) {
            ++trace->encodings;
        }
        // An empty encoding leaves the factor unchanged, so the image is redrawn at the same
        // factor and encoded again.
        if (!encoded.empty()) {
            const auto bytes = static_cast<std::int64_t>(encoded.size());
            if (bytes < acceptedSize) {
                return encoded;
            }
            // Example: with a limit of 102400 bytes, an encoding of 1200000 bytes gives k = 11, so
            // the factor falls by 0.05 × (11/5 + 1) = 0.15, to 0.85 on a first pass.
            const std::int64_t k = bytes / limitBytes;
            factor -= 0.05 * static_cast<double>(k / 5 + 1);
        }
        // A very small limit drives the factor to nothing before any encoding fits.
        if (factor <= 0) {
            return {};
        }
        if (trace) {
            trace->redrawFactors.push_back(factor);
        }
        auto redrawn = steps.redraw(current, factor);
        if (!redrawn) {
            return {};
        }
        // Each redraw scales the previous redraw, so sizes multiply: factors 0.95 then 0.9 leave
        // 0.855 of the original width.
        current = *redrawn;
    }
    return {};
}

}  // namespace tolvarenzo
