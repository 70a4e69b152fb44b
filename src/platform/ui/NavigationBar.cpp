/*
 * Draws the navigation bar and the toolbar into the current graphics context, and does nothing
 * when no context is current. Both bars fill their rect with a background chosen from the bar
 * style, or from an explicit tint for the navigation bar. Each bar button item then goes to one
 * shared helper, which draws either an icon or a title inside a slot. The navigation bar puts its
 * title across the full width and its items in the left and right thirds. The toolbar drops spacer
 * items and divides its width evenly among the rest.
 */
#include "tolvarenzo/platform/ui/NavigationBar.h"

#include "tolvarenzo/platform/graphics/GraphicsContext.h"

namespace tolvarenzo::platform::ui {

using graphics::TextAlignment;

namespace {

// A set tint wins outright; otherwise one of two fixed colours is chosen by whether the style is
// the default one.
Color barBackground(BarStyle style, std::optional<Color> tint) {
    if (tint)
        return *tint;
    return style == BarStyle::defaultStyle ? Color::white(0.97, 0.94) : Color::white(0.05, 0.9);
}

// An item without a title draws as empty text.
std::string itemText(const BarButtonItem& item) {
    if (item.title())
        return *item.title();
    return {};
}

void drawItem(graphics::GraphicsContext& ctx, const BarButtonItem& item, const Rect& slot,
              Color tint, TextAlignment alignment) {
    // The item's own tint wins; otherwise the tint passed in from the bar is used.
    const Color color = item.tintColor().value_or(tint);
    if (item.image()) {
        // The icon is square: 16 less than the slot height, capped at 24. For example, a 44-high
        // slot gives min(28, 24) = 24.
        const double side = std::min(slot.height() - 16, 24.0);
        // Right-aligned icons touch the slot's right edge, centred ones sit on its midpoint, and
        // any other alignment starts at its left edge.
        const double x = alignment == TextAlignment::right    ? slot.maxX() - side
                         : alignment == TextAlignment::center ? slot.midX() - side / 2
                                                              : slot.minX();
        const Rect place{x, slot.midY() - side / 2, side, side};
        // An item given a tint of its own shows its icon in that colour (a lit switch, an
        // unavailable torch); otherwise the icon keeps its own colours.
        if (item.tintColor()) {
            ctx.drawImageShape(*item.image(), place, *item.tintColor());
        } else {
            ctx.drawImage(*item.image(), place);
        }
        // An image takes precedence, so an item with both an image and a title shows only the
        // image.
        return;
    }
    // Text is drawn at size 17 and is bold only for the done style.
    ctx.drawText(itemText(item), slot, 17, item.style() == BarButtonItemStyle::done, color,
                 alignment, 1);
}

}  // namespace

void NavigationBar::draw(const Rect& rect) {
    auto* ctx = graphics::GraphicsContext::current();
    if (!ctx)
        return;
    ctx->fill(rect, barBackground(barStyle_, barTint_));
    // Dark text for the default style and light text otherwise, which keeps contrast with the
    // background chosen above.
    const Color text = barStyle_ == BarStyle::defaultStyle ? Color::black() : Color::white();
    const Rect b = bounds();
    // The title spans the whole bounds and is drawn first, so items drawn afterwards sit on top of
    // it.
    if (content_.title)
        ctx->drawText(*content_.title, b, 17, true, text, TextAlignment::center, 1);
    // Each side slot is a third of the width less 8, inset 8 from its outer edge. For example, a
    // width of 390 gives a left slot at x+8 and a right slot at x+260, each 122 wide.
    const Rect left{b.minX() + 8, b.minY(), b.width() / 3 - 8, b.height()};
    const Rect right{b.maxX() - b.width() / 3, b.minY(), b.width() / 3 - 8, b.height()};
    if (content_.left) {
        drawItem(*ctx, *content_.left, left, tintColor(), TextAlignment::left);
    } else if (content_.showsBackButton) {
        ctx->drawText("< Back", left, 17, false, tintColor(), TextAlignment::left, 1);
    }
    if (content_.right)
        drawItem(*ctx, *content_.right, right, tintColor(), TextAlignment::right);
}

void Toolbar::draw(const Rect& rect) {
    auto* ctx = graphics::GraphicsContext::current();
    if (!ctx)
        return;
    // The toolbar takes no tint, so only the bar style picks its background.
    ctx->fill(rect, barBackground(barStyle_, std::nullopt));
    std::vector<const BarButtonItem*> shown;
    for (const auto& item : items_) {
        if (!item)
            continue;
        const auto sys = item->systemItem();
        // Spacer items get no slot at all, so they do not change how the width is shared.
        if (sys == BarButtonSystemItem::flexibleSpace || sys == BarButtonSystemItem::fixedSpace)
            continue;
        shown.push_back(item.get());
    }
    if (shown.empty())
        return;
    const Rect b = bounds();
    // For example, 3 shown items across a width of 390 get slots of 130 each.
    const double slot = b.width() / static_cast<double>(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        drawItem(*ctx, *shown[i],
                 Rect{b.minX() + slot * static_cast<double>(i), b.minY(), slot, b.height()},
                 tintColor(), TextAlignment::center);
    }
}

}  // namespace tolvarenzo::platform::ui
