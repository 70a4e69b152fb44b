/*
 * Label holds optional text with its colour, font, line limit and alignment. It draws that text
 * and reports a natural size through the View overrides. The inline style setters each store the
 * value and then call graphics::markDisplayChanged, so the next drawing picks up the change.
 */
#pragma once

#include <optional>
#include <string>

#include "tolvarenzo/platform/graphics/DisplayChange.h"
#include "tolvarenzo/platform/graphics/GraphicsContext.h"
#include "tolvarenzo/platform/ui/Font.h"
#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo::platform::ui {

using graphics::TextAlignment;

// Read-only text.
class Label : public View {
  public:
    Label();
    explicit Label(const Rect& frame);

    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> text);
    Color textColor() const { return textColor_; }
    // Absent gives the default (black), as on the platform.
    void setTextColor(std::optional<Color> color) {
        // An absent colour falls back to Color::label(), the same value the field starts with, so
        // passing nullopt restores the initial colour.
        textColor_ = color.value_or(Color::label());
        graphics::markDisplayChanged();
    }
    const Font& font() const { return font_; }
    void setFont(Font font);
    // 0 means as many lines as the text needs.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines) {
        numberOfLines_ = lines;
        graphics::markDisplayChanged();
    }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) {
        alignment_ = a;
        graphics::markDisplayChanged();
    }

    Size intrinsicContentSize() const override;
    void draw(const Rect& rect) override;

  private:
    std::optional<std::string> text_;
    Color textColor_ = Color::label();
    Font font_;
    // One line by default; set 0 to let the text wrap over as many lines as it needs.
    int numberOfLines_ = 1;
    TextAlignment alignment_ = TextAlignment::natural;
};

}  // namespace tolvarenzo::platform::ui
