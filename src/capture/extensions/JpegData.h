#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo {

// JPEG bytes of `image` at quality 0.9 whose size is below (1 + tolerance) * maxSizeInKB KiB.
// While an encoding is too large the image is redrawn smaller (opaque, at its own scale) by a
// cumulative factor that falls by 0.05 for every five times the limit the encoding holds.
// Empty data when no encoding fits before the factor or the image size reaches nothing,
// after jpegDataMaxPasses passes, or for a limit below 1 KiB or a non-finite tolerance.
platform::foundation::Data jpegData(const platform::ui::Image& image, std::int64_t maxSizeInKB,
                                    double tolerance);

inline constexpr int jpegDataMaxPasses = 100;

// The two steps of the loop, so that its arithmetic can be driven with made-up sizes.
struct JpegDataSteps {
    // Encodes at quality 0.9; empty data when encoding fails.
    std::function<platform::foundation::Data(const platform::ui::Image&)> encode;
    // The image redrawn at `factor` of its size; nothing when the renderer yields no image.
    std::function<std::optional<platform::ui::Image>(const platform::ui::Image&, double factor)>
        redraw;

    static JpegDataSteps platformSteps();
};

// What a run did: how many encodings it made and the factor of each redraw.
struct JpegDataTrace {
    int encodings = 0;
    std::vector<double> redrawFactors;
};

platform::foundation::Data jpegData(const platform::ui::Image& image, std::int64_t maxSizeInKB,
                                    double tolerance, const JpegDataSteps& steps,
                                    JpegDataTrace* trace = nullptr);

}  // namespace tolvarenzo
