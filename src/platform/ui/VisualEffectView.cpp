/*
 * Draws a blurred, tinted backdrop for an optional blur effect and holds a content view that is
 * made on first use. The constructor marks the view non-opaque. contentView() creates and adds the
 * subview on its first call, and layoutSubviews keeps it at the view's bounds. draw asks the
 * current graphics context to blur the backdrop in the rect, then fills the rect with a tint
 * picked by the effect's style.
 */
#include "tolvarenzo/platform/ui/VisualEffectView.h"

#include "tolvarenzo/platform/graphics/GraphicsContext.h"

namespace tolvarenzo::platform::ui {

int rawValue(BlurEffectStyle style) {
    return static_cast<int>(style);
}

template <>
std::optional<BlurEffectStyle> fromRawValue<BlurEffectStyle>(int raw) {
    // Only 0 through 5 convert; -1 or 6, for example, give nullopt.
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return static_cast<BlurEffectStyle>(raw);
}

VisualEffectView::VisualEffectView(std::optional<BlurEffect> effect) : effect_(effect) {
    setOpaque(false);
}

const std::shared_ptr<View>& VisualEffectView::contentView() {
    if (!contentView_) {
        contentView_ = std::make_shared<View>(bounds());
        addSubview(contentView_);
    }
    return contentView_;
}

void VisualEffectView::layoutSubviews() {
    View::layoutSubviews();
    if (contentView_)
        contentView_->setFrame(bounds());
}

void VisualEffectView::draw(const Rect& rect) {
    auto* ctx = graphics::GraphicsContext::current();
    // Without a current graphics context or an effect, nothing is drawn.
    if (!ctx || !effect_)
        return;
    ctx->blurBackdrop(rect, 10);
    Color tint = Color::white(1, 0.3);
    switch (effect_->style) {
        case BlurEffectStyle::extraLight:
            tint = Color::white(0.97, 0.6);
            break;
        case BlurEffectStyle::light:
            tint = Color::white(0.97, 0.4);
            break;
        case BlurEffectStyle::dark:
            tint = Color::white(0.11, 0.55);
            break;
        case BlurEffectStyle::extraDark:
            tint = Color::white(0.08, 0.75);
            break;
        case BlurEffectStyle::regular:
        case BlurEffectStyle::prominent:
            tint = Color::white(0.9, 0.3);
            break;
    }
    ctx->fill(rect, tint);
}

}  // namespace tolvarenzo::platform::ui
