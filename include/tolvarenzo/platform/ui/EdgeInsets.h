#pragma once

namespace tolvarenzo::platform::ui {

// Distances inset from each edge of a rectangle.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

}  // namespace tolvarenzo::platform::ui
