/*
 * Covers a view with a blur overlay, sized to the view's current bounds and placed above its other
 * subviews.
 */
#include "BlurEffect.h"

#include <memory>

namespace tolvarenzo {

void addBlurEffect(platform::ui::View& view, platform::ui::BlurEffectStyle style) {
    auto overlay =
        std::make_shared<platform::ui::VisualEffectView>(platform::ui::BlurEffect{style});
    overlay->setFrame(view.bounds());
    view.addSubview(overlay);
}

}  // namespace tolvarenzo
