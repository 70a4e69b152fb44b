#pragma once

#include "tolvarenzo/platform/ui/View.h"
#include "tolvarenzo/platform/ui/VisualEffectView.h"

namespace tolvarenzo {

// Adds a blur overlay of `style` as `view`'s front-most subview, its frame the view's bounds
// as they are now (it does not follow later size changes). Each call adds another overlay.
void addBlurEffect(platform::ui::View& view, platform::ui::BlurEffectStyle style);

}  // namespace tolvarenzo
