/*
 * A text view that is non-opaque from construction, measures its text with its font for layout,
 * and draws it within its bounds with its colour, alignment and line limit.
 */
#include "tolvarenzo/platform/ui/Label.h"

#include <cmath>

namespace tolvarenzo::platform::ui {

Label::Label() {
    setOpaque(false);
}

Label::Label(const Rect& frame) : View(frame) {
    setOpaque(false);
}

void Label::setText(std::optional<std::string> text) {
    text_ = std::move(text);
    setNeedsDisplay();
}

void Label::setFont(Font font) {
    font_ = font;
    setNeedsDisplay();
}

Size Label::intrinsicContentSize() const {
    // Missing and empty text both measure as zero by zero.
    if (!text_ || text_->empty())
        return {0, 0};
    return graphics::measureText(*text_, font_.pointSize, font_.bold);
}

void Label::draw(const Rect&) {
    auto* ctx = graphics::GraphicsContext::current();
    if (!ctx || !text_)
        return;
    ctx->drawText(*text_, bounds(), font_.pointSize, font_.bold, textColor_, alignment_,
                  numberOfLines_);
}

}  // namespace tolvarenzo::platform::ui
