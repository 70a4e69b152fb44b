#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tolvarenzo/platform/graphics/BezierPath.h"
#include "tolvarenzo/platform/graphics/Color.h"
#include "tolvarenzo/platform/graphics/Geometry.h"

namespace tolvarenzo::platform::graphics {

// What an animation moves between: a number (opacity, a uniform scale), a path, a
// transform, a colour or a rectangle.
using AnimationValue =
    std::variant<std::monostate, double, BezierPath, AffineTransform, Color, Rect>;

enum class TimingFunction { linear, easeIn, easeOut, easeInEaseOut, defaultTiming };
enum class FillMode { removed, forwards, backwards, both };

// A layer animation as recorded on the layer: the key path it drives and its timing. The
// headless renderer draws model values; these records are what tests inspect.
struct Animation {
    std::string keyPath;
    double duration = 0.25;
    TimingFunction timingFunction = TimingFunction::defaultTiming;
    bool isRemovedOnCompletion = true;
    FillMode fillMode = FillMode::removed;

    // Basic form: from and to (either may be empty, as on the platform).
    AnimationValue fromValue;
    AnimationValue toValue;

    // Keyframe form: values at keyTimes (empty keyTimes spreads them evenly).
    std::vector<AnimationValue> values;
    std::vector<double> keyTimes;

    static Animation basic(std::string keyPath) {
        Animation a;
        a.keyPath = std::move(keyPath);
        return a;
    }
    static Animation keyframe(std::string keyPath, std::vector<AnimationValue> values) {
        Animation a;
        a.keyPath = std::move(keyPath);
        a.values = std::move(values);
        return a;
    }
    bool isKeyframe() const { return !values.empty(); }
};

}  // namespace tolvarenzo::platform::graphics
