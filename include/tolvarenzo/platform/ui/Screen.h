#pragma once

#include "tolvarenzo/platform/graphics/Geometry.h"

namespace tolvarenzo::platform::ui {

// The display the interface is drawn for: its size in points and pixels per point. The host
// sets them; by default a 390 x 844 point screen at scale 1. Main thread only.
class Screen {
  public:
    static Screen& main();

    double scale() const { return scale_; }
    void setScale(double scale) { scale_ = scale > 0 ? scale : 1; }
    graphics::Rect bounds() const { return bounds_; }
    void setBounds(const graphics::Rect& bounds) { bounds_ = bounds; }

  private:
    Screen() = default;
    double scale_ = 1;
    graphics::Rect bounds_{0, 0, 390, 844};
};

}  // namespace tolvarenzo::platform::ui
