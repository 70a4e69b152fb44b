#pragma once

#include <cstdint>
#include <optional>

#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::imaging {

// How stored pixels must be turned to stand upright, with the EXIF orientation tag values
// as raw values.
enum class ImagePropertyOrientation : std::uint32_t {
    up = 1,
    upMirrored = 2,
    down = 3,
    downMirrored = 4,
    leftMirrored = 5,
    right = 6,
    rightMirrored = 7,
    left = 8,
};

template <class X>
std::optional<X> fromRawValue(std::uint32_t raw);

inline std::uint32_t rawValue(ImagePropertyOrientation o) {
    return static_cast<std::uint32_t>(o);
}

template <>
inline std::optional<ImagePropertyOrientation> fromRawValue<ImagePropertyOrientation>(
    std::uint32_t raw) {
    if (raw < 1 || raw > 8) {
        return std::nullopt;
    }
    return static_cast<ImagePropertyOrientation>(raw);
}

// The same turn expressed as a platform image orientation, and back.
ui::ImageOrientation imageOrientation(ImagePropertyOrientation o);
ImagePropertyOrientation propertyOrientation(ui::ImageOrientation o);

}  // namespace tolvarenzo::platform::imaging
