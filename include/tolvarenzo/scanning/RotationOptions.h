#pragma once

#include <cstdint>
#include <optional>

#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo {

// How rotated() mirrors the picture besides turning it (a bit set).
enum class RotationOptions : std::uint32_t {
    none = 0,
    mirrorLeftRight = 1 << 0,
    mirrorTopBottom = 1 << 1
};

inline RotationOptions operator|(RotationOptions a, RotationOptions b) {
    return static_cast<RotationOptions>(static_cast<std::uint32_t>(a) |
                                        static_cast<std::uint32_t>(b));
}
inline bool contains(RotationOptions set, RotationOptions option) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(option)) != 0;
}

// An angle with its unit, converted to radians.
struct Angle {
    double radians = 0;
    static Angle fromRadians(double value) { return {value}; }
    static Angle fromDegrees(double value) { return {value * 3.141592653589793 / 180.0}; }
};

// The stored bitmap (its orientation ignored) turned clockwise on screen by `byAngle` on a
// canvas that just holds it, one pixel per point, orientation up; mirrorLeftRight mirrors it
// left to right and mirrorTopBottom turns it upside down as well. None without pixels.
std::optional<platform::ui::Image> rotated(const platform::ui::Image& image, Angle byAngle,
                                           RotationOptions options = RotationOptions::none);

}  // namespace tolvarenzo
