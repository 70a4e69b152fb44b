#pragma once

#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo {

// A view that storyboards place over a camera picture. maskToRoi does nothing here; a
// subclass may cut the region of interest out of it.
class BlurView : public platform::ui::View {
  public:
    BlurView() = default;
    explicit BlurView(const platform::ui::Rect& frame) : View(frame) {}

    virtual void maskToRoi(platform::ui::View& roi);
};

}  // namespace tolvarenzo
