/*
 * Draws a button from per-state titles, title colors and images kept in three maps, each resolved
 * for the control's current state through lookup. Setters store or erase one entry per state. The
 * current* getters feed both intrinsicContentSize and draw, so one resolution rule governs sizing
 * and rendering. Highlighting adds a translucent dark wash over the drawn content.
 */
#include "tolvarenzo/platform/ui/Button.h"

#include <algorithm>

#include "tolvarenzo/platform/graphics/GraphicsContext.h"
#include "tolvarenzo/platform/ui/ImageView.h"

namespace tolvarenzo::platform::ui {

Button::Button(ButtonType type) : Button(Rect{}, type) {}

Button::Button(const Rect& frame, ButtonType type)
    : Control(frame), type_(type), titleLabel_(std::make_shared<Label>()) {
    titleLabel_->setFont(Font::systemFont(15));
    titleLabel_->setTextAlignment(TextAlignment::center);
    setOpaque(false);
}

// Tries the exact state, then each single flag it contains in the order disabled, selected,
// highlighted, then normal. For example, highlighted plus selected with no exact entry uses the
// selected entry if there is one, otherwise highlighted, otherwise normal.
template <class T>
std::optional<T> Button::lookup(const std::map<ControlState, T>& table, ControlState state) {
    if (auto it = table.find(state); it != table.end())
        return it->second;
    // A combined state falls back to its single parts, then to normal.
    for (ControlState part :
         {ControlState::disabled, ControlState::selected, ControlState::highlighted}) {
        if ((static_cast<unsigned>(state) & static_cast<unsigned>(part)) == 0)
            continue;
        if (auto it = table.find(part); it != table.end())
            return it->second;
    }
    if (auto it = table.find(ControlState::normal); it != table.end())
        return it->second;
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    if (title) {
        titles_[state] = std::move(*title);
    } else {
        titles_.erase(state);
    }
    setNeedsDisplay();
}

std::optional<std::string> Button::title(ControlState state) const {
    return lookup(titles_, state);
}

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    if (color) {
        titleColors_[state] = *color;
    } else {
        titleColors_.erase(state);
    }
}

std::optional<Color> Button::titleColor(ControlState state) const {
    return lookup(titleColors_, state);
}

void Button::setImage(std::optional<Image> image, ControlState state) {
    if (image) {
        // insert_or_assign avoids needing Image to be default-constructible, which operator[]
        // would require.
        images_.insert_or_assign(state, std::move(*image));
    } else {
        images_.erase(state);
    }
    setNeedsDisplay();
}

std::optional<Image> Button::image(ControlState state) const {
    return lookup(images_, state);
}

std::optional<std::string> Button::currentTitle() const {
    // Falls back to the label's own text when no title is stored for any matching state or for
    // normal.
    if (auto t = title(state()))
        return t;
    return titleLabel_->text();
}

Color Button::currentTitleColor() const {
    if (auto c = titleColor(state()))
        return *c;
    // Without a stored color, system buttons use the tint color and other types use white.
    return type_ == ButtonType::system ? tintColor() : Color::white();
}

std::optional<Image> Button::currentImage() const {
    return image(state());
}

Size Button::intrinsicContentSize() const {
    // Image and title sit side by side: their widths add and the height is the taller of the two,
    // while an empty title adds nothing.
    double w = 0, h = 0;
    if (auto img = currentImage()) {
        w += img->size().width;
        h = std::max(h, img->size().height);
    }
    if (auto t = currentTitle(); t && !t->empty()) {
        const Size s =
            graphics::measureText(*t, titleLabel_->font().pointSize, titleLabel_->font().bold);
        w += s.width;
        h = std::max(h, s.height);
    }
    return {w, h};
}

void Button::draw(const Rect&) {
    auto* ctx = graphics::GraphicsContext::current();
    if (!ctx)
        return;
    const Rect b = bounds();
    const auto img = currentImage();
    const auto title = currentTitle();
    const bool hasTitle = title && !title->empty();
    if (img) {
        const Size s{img->size().width, img->size().height};
        // An image larger than the button shrinks to fit; a smaller one keeps its size.
        Rect r = (s.width > b.width() || s.height > b.height())
                     ? contentRect(s, b, ContentMode::scaleAspectFit)
                     : contentRect(s, b, ContentMode::center);
        // With a title present, the image is pinned 4 points from the left edge and keeps its
        // vertical placement; the title is drawn across the full bounds.
        if (hasTitle)
            r.origin.x = b.minX() + 4;
        ctx->drawImage(*img, r);
    }
    if (hasTitle) {
        ctx->drawText(*title, b, titleLabel_->font().pointSize, titleLabel_->font().bold,
                      currentTitleColor(), titleLabel_->textAlignment(),
                      titleLabel_->numberOfLines());
    }
    if (isHighlighted())
        ctx->fill(b, Color::white(0, 0.15));
}

}  // namespace tolvarenzo::platform::ui
